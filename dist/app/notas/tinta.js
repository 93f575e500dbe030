// What one note holds, so that one event cannot freeze the interface or
// swell the saved layout: as much ink as a person draws by hand in a note
// (strokes, points in all, bytes of the stored text), and text.
export const MAX_TRACOS = 2000;
export const MAX_PONTOS = 40000;       // numbers in all the strokes' flat lists
export const MAX_BYTES = 256 * 1024;   // the ink as JSON text, near enough
export const MAX_TEXTO = 200000;

// What one stroke costs in the stored text besides its numbers.
const custoDoTraco = (t) => 24 + (t.c ? t.c.length : 0);

// The strokes kept, in whole points of integer coordinates, and a word of
// what was cut.
export function limitarTinta(strokes) {
  const tinta = [];
  let tracosFora = Math.max(0, strokes.length - MAX_TRACOS);
  let pontosFora = 0;
  let numeros = 0;
  let bytes = 2;
  let cheia = false;
  for (const s of strokes.slice(0, MAX_TRACOS)) {
    if (!s || typeof s !== 'object' || !Array.isArray(s.p)) continue;
    const t = { c: typeof s.c === 'string' ? s.c.slice(0, 64) : undefined, w: Number.isFinite(s.w) ? s.w : undefined, p: [] };
    if (t.c === undefined) delete t.c;
    if (t.w === undefined) delete t.w;
    if (cheia || bytes + custoDoTraco(t) > MAX_BYTES) {
      cheia = true;
      tracosFora++;
      continue;
    }
    bytes += custoDoTraco(t);
    const nums = s.p.filter((v) => typeof v === 'number' && Number.isFinite(v));
    const n = nums.length - (nums.length % 2);
    let i = 0;
    for (; i < n; i += 2) {
      const x = Math.round(nums[i]);
      const y = Math.round(nums[i + 1]);
      const custo = String(x).length + String(y).length + 2;
      if (numeros + 2 > MAX_PONTOS || bytes + custo > MAX_BYTES) {
        cheia = true;
        break;
      }
      t.p.push(x, y);
      numeros += 2;
      bytes += custo;
    }
    pontosFora += (n - i) / 2;
    tinta.push(t);
  }
  const cortes = [];
  if (tracosFora) cortes.push(tracosFora + ' traços');
  if (pontosFora) cortes.push(pontosFora + ' pontos');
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
