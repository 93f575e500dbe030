// The body of a module window: the module's name and its record, as text.
import { el } from '../nucleo/util.js';

export function montarModulo(g, nome, registro) {
  const corpo = el('div', 'modulebody', g.win);
  el('div', 'modulelabel', corpo).textContent = nome || 'Módulo desconhecido';
  let texto = '{}';
  try {
    texto = JSON.stringify(registro, null, 2) || '{}';
  } catch (e) {
    // a record that cannot be written shows as empty
  }
  el('pre', 'moduleprops', corpo).textContent = texto;
}
