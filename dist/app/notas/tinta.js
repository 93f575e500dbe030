// What one note holds, so that one event cannot freeze the interface or
// swell the saved layout: as much ink as a person draws by hand in a note
// (strokes, points in all, bytes of the stored text), and text.
export const MAX_TRACOS = 2000;
export const MAX_PONTOS = 40000;       // numbers in all the strokes' flat lists
import { MAX_BYTES_TINTA, MAX_TEXTO_NOTA } from '../sincronia/fundir.js';

export const MAX_BYTES = MAX_BYTES_TINTA;   // the ink as JSON text, near enough

export const MAX_TEXTO = MAX_TEXTO_NOTA;

// The room a note's ink takes, counted one way wherever ink comes from: a
// read (the saved layout, another device) and the pen alike, so the pen stops
// exactly where a read would cut.
export const medidaVazia = () => ({ tracos: 0, numeros: 0, bytes: 2 });

// What one stroke costs in the stored text besides its numbers, and what one
// point costs.
const custoDoTraco = (c) => 24 + (c ? c.length : 0);
const custoDoPonto = (x, y) => String(x).length + String(y).length + 2;

// Counts what is added when it fits in all three bounds; false, and nothing
// counted, when it does not.
function somar(m, tracos, numeros, bytes) {
  if (m.tracos + tracos > MAX_TRACOS || m.numeros + numeros > MAX_PONTOS || m.bytes + bytes > MAX_BYTES) return false;
  m.tracos += tracos;
  m.numeros += numeros;
  m.bytes += bytes;
  return true;
}

// The pen: a new stroke of colour c starting at (x, y), or one more point.
export const cabeTraco = (m, c, x, y) => somar(m, 1, 2, custoDoTraco(c) + custoDoPonto(x, y));
export const cabePonto = (m, x, y) => somar(m, 0, 2, custoDoPonto(x, y));

// The strokes kept, in whole points of integer coordinates, a word of what
// was cut, and the room they take.
export function limitarTinta(strokes) {
  const medida = medidaVazia();
  const tinta = [];
  let tracosFora = 0;
  let pontosFora = 0;
  for (let k = 0; k < strokes.length; k++) {
    const s = strokes[k];
    if (!s || typeof s !== 'object' || !Array.isArray(s.p)) continue;
    const t = { c: typeof s.c === 'string' ? s.c.slice(0, 64) : undefined, w: Number.isFinite(s.w) ? s.w : undefined, p: [] };
    if (t.c === undefined) delete t.c;
    if (t.w === undefined) delete t.w;
    const nums = s.p.filter((v) => typeof v === 'number' && Number.isFinite(v));
    const n = nums.length - (nums.length % 2);
    // A stroke starts with its first point, as the pen starts one.
    const x0 = Math.round(nums[0]);
    const y0 = Math.round(nums[1]);
    if (!(n > 0 ? cabeTraco(medida, t.c, x0, y0) : somar(medida, 1, 0, custoDoTraco(t.c)))) {
      tracosFora += strokes.length - k;
      break;
    }
    if (n > 0) t.p.push(x0, y0);
    let i = 2;
    for (; i < n; i += 2) {
      const x = Math.round(nums[i]);
      const y = Math.round(nums[i + 1]);
      if (!cabePonto(medida, x, y)) break;
      t.p.push(x, y);
    }
    tinta.push(t);
    if (i < n) {
      // Full: the rest of this stroke and every stroke after it are cut.
      pontosFora += (n - i) / 2;
      tracosFora += strokes.length - k - 1;
      break;
    }
  }
  const cortes = [];
  if (tracosFora) cortes.push(tracosFora + ' traços');
  if (pontosFora) cortes.push(pontosFora + ' pontos');
  return { tinta, cortado: cortes.join(', '), medida };
}

export { limitarTexto } from '../sincronia/fundir.js';
