// The short mode in which the test suite runs every benchmark once
// (LUMERIDE_BENCH_CURTO=1, through bench/rodar_curto.mjs): the same steps, a
// few rounds each, so that none can break unnoticed. Its figures are judged
// only for sanity; one over its target is printed, never failed.
export const CURTO = process.env.LUMERIDE_BENCH_CURTO === '1';
export const rodadas = (cheio, curto) => (CURTO ? curto : cheio);

// The figures a benchmark printed, by name: each present, a finite number and
// not negative, or the benchmark measured nothing and fails.
export function figuras(valores) {
  const insanas = Object.entries(valores).filter(([, v]) => !(typeof v === 'number' && Number.isFinite(v) && v >= 0));
  if (insanas.length) throw new Error('figuras sem sentido: ' + insanas.map(([k, v]) => `${k} = ${v}`).join(', '));
}
