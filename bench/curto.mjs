// The short mode in which the test suite runs every benchmark once
// (LUMERIDE_BENCH_CURTO=1): the same steps, a few rounds each, so that none
// can break unnoticed; its figures mean nothing and nothing judges them.
export const CURTO = process.env.LUMERIDE_BENCH_CURTO === '1';
export const rodadas = (cheio, curto) => (CURTO ? curto : cheio);
