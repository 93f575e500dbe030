// The hub's photo list without the page: which rows are drawn, and their ids.

// A photo's id as text, whatever JSON type the hub gave it; null when there
// is none to address the picture by.
export function idDaFoto(id) {
  if (id == null || typeof id === 'object') return null;
  return String(id);
}

// The rows of the answer to GET /photos for viewport `nome`, each with its id as text.
export function fotosDoViewport(resposta, nome) {
  const linhas = resposta && resposta.data && Array.isArray(resposta.data.rows) ? resposta.data.rows : [];
  const r = [];
  for (const l of linhas) {
    if (!l || typeof l !== 'object' || l.page !== nome) continue;
    const id = idDaFoto(l.id);
    if (id !== null) r.push(Object.assign({}, l, { id }));
  }
  return r;
}
