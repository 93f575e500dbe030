// When the passing marks of other devices fade and go, free of the page. A
// mark stays visible `visivelMs` after the last event for its key, then
// fades for `sumirMs` and is dropped: a device that fell silent leaves
// nothing behind, however many came and went. How many show at once can be
// bounded too: past the bound, the marks silent the longest go first.
//
// Both maps are kept in the order of their deadlines (a touched key moves to
// the end, and times only grow), so a sweep looks at what is due and no
// further: a mark costs the same with ten others around as with ten thousand.
export class Passagem {
  constructor(visivelMs, sumirMs) {
    this.visivelMs = visivelMs;
    this.sumirMs = sumirMs;
    this.visiveis = new Map();   // key -> when it fades
    this.sumindo = new Map();    // key -> when it goes
  }

  // An event for `chave` at `t`: visible again for the whole time.
  tocar(chave, t) {
    this.sumindo.delete(chave);
    this.visiveis.delete(chave);
    this.visiveis.set(chave, t + this.visivelMs);
  }

  tem(chave) {
    return this.visiveis.has(chave) || this.sumindo.has(chave);
  }

  get tamanho() {
    return this.visiveis.size + this.sumindo.size;
  }

  // The next deadline, or null when nothing is left.
  proximo() {
    let r = null;
    for (const m of [this.visiveis, this.sumindo]) {
      const primeiro = m.values().next();
      if (!primeiro.done && (r === null || primeiro.value < r)) r = primeiro.value;
    }
    return r;
  }

  // What is due at `t`: the keys that fade now and those that go now. A key
  // whose fading is already over by `t` goes without being faded first.
  vencer(t) {
    const apagar = [];
    const remover = [];
    for (const [chave, prazo] of this.visiveis) {
      if (prazo > t) break;
      this.visiveis.delete(chave);
      this.sumindo.set(chave, prazo + this.sumirMs);
      apagar.push(chave);
    }
    for (const [chave, prazo] of this.sumindo) {
      if (prazo > t) break;
      this.sumindo.delete(chave);
      remover.push(chave);
    }
    const idas = new Set(remover);
    return { apagar: apagar.filter((c) => !idas.has(c)), remover };
  }

  // The keys to drop at once so that at most `max` are left: those fading
  // first, then those silent the longest.
  limitar(max) {
    const fora = [];
    for (const m of [this.sumindo, this.visiveis]) {
      for (const chave of m.keys()) {
        if (this.tamanho <= max) return fora;
        m.delete(chave);
        fora.push(chave);
      }
    }
    return fora;
  }
}
