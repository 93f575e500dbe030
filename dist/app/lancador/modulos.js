// The plugin registries: app modules (id -> {id, name, icon, open}) and
// launcher themes (id -> {id, name, css, render}), and the loading of both.
// Plugin scripts register through window.Lumeride and
// window.LumerideLauncherThemes; a later registration of an id replaces the
// earlier one.
import { log } from '../nucleo/util.js';
import { ehObjeto } from '../nucleo/predicados.js';

export const APPS = new Map();
export const LAUNCHER_THEMES = new Map();

const ID_DE_TEMA = /^[a-z0-9][a-z0-9-]*$/i;

export function registrarApp(def) {
  if (!ehObjeto(def) || typeof def.id !== 'string' || def.id === '') return;
  APPS.set(def.id, def);
}

export function registrarTema(tema) {
  if (!ehObjeto(tema) || typeof tema.id !== 'string' || !ID_DE_TEMA.test(tema.id)) return;
  if (typeof tema.render !== 'function') return;
  LAUNCHER_THEMES.set(tema.id, tema);
}

window.Lumeride = { register: registrarApp };
window.LumerideLauncherThemes = { register: registrarTema };

// Loads each module file from apps/; cb once all have loaded or failed.
export function loadAppModules(files, cb) {
  const lista = Array.isArray(files) ? files : [];
  if (lista.length === 0) {
    cb();
    return;
  }
  let faltam = lista.length;
  const uma = () => {
    if (--faltam === 0) cb();
  };
  for (const nome of lista) {
    const s = document.createElement('script');
    s.src = 'apps/' + encodeURIComponent(String(nome));
    s.onload = uma;
    s.onerror = uma;
    document.head.appendChild(s);
  }
}

// Runs every theme text (the policy allows scripts from the interface and
// from blobs only, so each becomes a blob); cb once all have run or failed.
export function loadLauncherThemes(themes, cb) {
  LAUNCHER_THEMES.clear();
  const lista = Array.isArray(themes) ? themes : [];
  let faltam = lista.length;
  const fim = () => {
    if (!LAUNCHER_THEMES.has('metro')) log('tema launcher metro ausente; usando layout padrao');
    cb();
  };
  if (faltam === 0) {
    fim();
    return;
  }
  const uma = () => {
    if (--faltam === 0) fim();
  };
  for (const t of lista) {
    const arquivo = t && t.file;
    try {
      const fonte = '(function(){\n' + String(t.source) + '\n})();\n//# sourceURL=launcher-themes/' +
        (arquivo ? encodeURIComponent(String(arquivo)) : 'theme.js');
      const url = URL.createObjectURL(new Blob([fonte], { type: 'text/javascript' }));
      const s = document.createElement('script');
      const terminou = () => {
        URL.revokeObjectURL(url);
        s.remove();
        uma();
      };
      s.onload = terminou;
      s.onerror = terminou;
      s.src = url;
      document.head.appendChild(s);
    } catch (e) {
      log('tema launcher falhou: ' + (arquivo || '?') + ' ' + (e && e.message));
      uma();
    }
  }
}
