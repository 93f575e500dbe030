// What one note holds of what another device sends, so that one event
// cannot freeze the interface: strokes per note, points per stroke, text.
export const MAX_TRACOS = 2000;
export const MAX_PONTOS = 20000;   // numbers in one stroke's flat list
export const MAX_TEXTO = 200000;

// The strokes kept, each with finite numbers only, and a word of what was cut.
export function limitarTinta(strokes) {
  const tinta = [];
  const cortes = [];
  if (strokes.length > MAX_TRACOS) cortes.push(strokes.length - MAX_TRACOS + ' traços');
  let pontos = 0;
  for (const s of strokes.slice(0, MAX_TRACOS)) {
    if (!s || typeof s !== 'object' || !Array.isArray(s.p)) continue;
    let p = s.p.filter((v) => typeof v === 'number' && Number.isFinite(v));
    if (p.length % 2) p = p.slice(0, -1);
    if (p.length > MAX_PONTOS) {
      pontos += p.length - MAX_PONTOS;
      p = p.slice(0, MAX_PONTOS);
    }
    const t = { c: typeof s.c === 'string' ? s.c.slice(0, 64) : undefined, w: Number.isFinite(s.w) ? s.w : undefined, p };
    if (t.c === undefined) delete t.c;
    if (t.w === undefined) delete t.w;
    tinta.push(t);
  }
  if (pontos) cortes.push(pontos / 2 + ' pontos');
  return { tinta, cortado: cortes.join(', ') };
}

export function limitarTexto(t) {
  const s = t == null ? '' : String(t);
  if (s.length <= MAX_TEXTO) return { texto: s, cortado: false };
  // Cut on a whole character.
  let n = MAX_TEXTO;
  const c = s.charCodeAt(n - 1);
  if (c >= 0xd800 && c <= 0xdbff) n--;
  return { texto: s.slice(0, n), cortado: true };
}
