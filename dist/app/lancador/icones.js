// Which picture a launcher tile shows, from candidate values in order.
import { fileUrl } from './host.js';

export const ICONE_PADRAO = 'launcher-icons/application.svg';

const pareceImagem = (v) => {
  const t = v.trim();
  return /https?:\/\/|file:\/\//i.test(t) || /[/\\]/.test(t) || /\.(svg|png|jpe?g|webp|gif|ico)$/i.test(t);
};

export function launcherIconSource(...valores) {
  const v = valores.find((x) => typeof x === 'string' && pareceImagem(x));
  if (v === undefined) return ICONE_PADRAO;
  const t = v.trim();
  if (/^(https?|file):\/\//i.test(t)) return t;
  if (/^[a-z]:[\\/]/i.test(t) || t.startsWith('/')) return fileUrl(t);
  return t.replace(/\\/g, '/');
}

// Appends a tile's icon. The page may not load file: images, so a local icon
// is read by the backend, which finds it by the app's id (and the tile's
// index) in the settings or the saved tiles. An icon that fails to load
// becomes the generic one, once.
export function addLauncherIcon(pai, dono, ...valores) {
  const img = document.createElement('img');
  img.className = 'ticon';
  img.alt = '';
  img.draggable = false;
  let trocou = false;
  img.addEventListener('error', () => {
    if (trocou) return;
    trocou = true;
    img.src = ICONE_PADRAO;
  });
  const fonte = launcherIconSource(...valores);
  if (/^file:/i.test(fonte)) {
    img.src = ICONE_PADRAO;
    const bloco = dono && Number.isInteger(dono.bloco) ? dono.bloco : null;
    window.lumeride.appIcon(dono && dono.app, bloco).then((url) => {
      if (typeof url === 'string' && url.startsWith('data:image/')) img.src = url;
    });
  } else {
    img.src = fonte;
  }
  pai.appendChild(img);
  return img;
}
