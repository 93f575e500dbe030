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
