// The hub's notices. Minimal form: the notification centre is not built yet,
// so notices from the hub are not shown here.
export function avisoDoHub(aviso) {}

export function carregarNotificacoesHub() {}
