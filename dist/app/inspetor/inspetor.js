// The inspector panel of a site tab, loaded on first use. Everything an
// inspected page supplies (names, attributes, text, styles) reaches the
// panel as text only: script in the interface holds every command.
import { comoTexto, el, ev, resizeAll } from '../nucleo/util.js';
import { voiceToast } from '../nucleo/dialogos.js';
import { INSPECTOR_TYPES } from './registro.js';

const mensagemDe = (e) => (e && typeof e.message === 'string' ? e.message : comoTexto(e));

const idDaPagina = (tab) => (tab.wv && typeof tab.wv.getWebContentsId === 'function' ? tab.wv.getWebContentsId() : null);
const larguraDe = (e) => (e ? e.clientWidth || 0 : 0);

export async function openInspector(g, tab, inspectAt, typeId) {
  if (!tab) return;
  const tipo = typeId || tab.inspectorType || 'elements';
  if (!tab.wv) {
    // The window opens it again once the page reports dom-ready.
    tab.openInspectorOnLoad = true;
    tab.inspectElementAt = inspectAt || null;
    tab.inspectorType = tipo;
    if (typeof g.mount === 'function') g.mount(tab, 'inspector');
    return;
  }
  if (tab.inspectorOpen && tab.inspectorType === tipo && !inspectAt) return;
  await trocarInspetor(g, tab, tipo, inspectAt || null);
}

function painelDoInspetor(g, tab) {
  if (!tab.inspectorPanel) {
    const painel = el('aside', 'inspector-panel', tab.view);
    const cabeca = el('header', 'inspector-head', painel);
    const lista = el('select', 'inspector-type-select', cabeca);
    lista.setAttribute('aria-label', 'Tipo de inspetor');
    lista.addEventListener('change', () => { trocarInspetor(g, tab, lista.value, null); });
    const fechar = el('button', null, cabeca);
    fechar.type = 'button';
    fechar.textContent = '×';
    fechar.title = 'Fechar inspetor';
    fechar.addEventListener('click', () => { closeInspector(g, tab); });
    tab.inspectorPanel = painel;
    tab.inspectorTypeSelect = lista;
    tab.inspectorProviderHost = el('div', 'inspector-provider-host', painel);
    tab.inspectorRoots = new Map();
  }
  // Types registered since the panel was built join its list.
  const lista = tab.inspectorTypeSelect;
  const listados = new Set(Array.from(lista.children, (o) => o.value));
  for (const t of INSPECTOR_TYPES.values()) {
    if (listados.has(t.id)) continue;
    const opcao = el('option', null, lista);
    opcao.value = t.id;
    opcao.textContent = t.label;
  }
  return tab.inspectorPanel;
}

function raizDoTipo(tab, id) {
  let raiz = tab.inspectorRoots.get(id);
  if (!raiz) {
    raiz = el('div', 'inspector-type-root', tab.inspectorProviderHost);
    tab.inspectorRoots.set(id, raiz);
  }
  return raiz;
}

// The page keeps the left part of the view while a panel is open.
function ajustarVista(tab, aberto) {
  if (aberto) tab.view.classList.add('inspector-open');
  else tab.view.classList.remove('inspector-open');
  if (tab.wv) tab.wv.style.width = '';
  resizeAll();
}

// One mount at a time per tab; a request meanwhile is dropped.
async function trocarInspetor(g, tab, id, inspectAt) {
  if (tab.inspectorPending) return;
  tab.inspectorPending = true;
  let raiz = null;
  try {
    const tipo = INSPECTOR_TYPES.get(id);
    if (!tipo) throw new Error('tipo de inspetor desconhecido: ' + id);
    if (tab.inspectorCleanup) {
      const limpar = tab.inspectorCleanup;
      tab.inspectorCleanup = null;
      await limpar();
    }
    const painel = painelDoInspetor(g, tab);
    painel.hidden = false;
    tab.inspectorTypeSelect.value = tab.inspectorType || 'elements';
    for (const r of tab.inspectorRoots.values()) r.hidden = true;
    raiz = raizDoTipo(tab, id);
    raiz.hidden = false;
    tab.inspectorType = id;
    tab.inspectorTypeSelect.value = id;
    ajustarVista(tab, true);

    const tabId = idDaPagina(tab);
    const alvo = raiz;
    const limpeza = await tipo.mount({
      root: alvo,
      tabId,
      inspectAt: inspectAt || null,
      lumeride: window.lumeride,
      renderElements: () => renderElements(g, tabId, alvo),
      renderChrome: () => renderChrome(tab, tabId, alvo),
    });
    if (typeof limpeza === 'function') tab.inspectorCleanup = limpeza;
    tab.inspectorOpen = true;
    resizeAll();
    ev('devtools-layout', {
      win: g.id, aberto: true, viewW: larguraDe(tab.view), siteW: larguraDe(tab.wv),
      inspectorW: larguraDe(tab.inspectorPanel), mode: id,
    });
    ev('devtools-aberto', { win: g.id, modo: id });
  } catch (e) {
    tab.inspectorOpen = false;
    if (raiz) raiz.hidden = true;
    if (tab.inspectorPanel) tab.inspectorPanel.hidden = true;
    ajustarVista(tab, false);
    voiceToast('Não consegui abrir ' + id + ': ' + mensagemDe(e));
  } finally {
    tab.inspectorPending = false;
  }
}

export async function closeInspector(g, tab) {
  if (!tab || !tab.inspectorOpen) return;
  const limpar = tab.inspectorCleanup;
  tab.inspectorCleanup = null;
  if (limpar) {
    try {
      await limpar();
    } catch (e) {
      // closing goes on
    }
  }
  tab.inspectorOpen = false;
  if (tab.inspectorPanel) tab.inspectorPanel.hidden = true;
  ajustarVista(tab, false);
  ev('devtools-layout', { win: g.id, aberto: false, viewW: larguraDe(tab.view), siteW: larguraDe(tab.wv) });
  ev('devtools-fechado', { win: g.id });
}

// The tab's page element goes away (unloaded, tab or window closed, another
// viewport): clean up without waiting and drop the panel.
export function descartarInspetor(tab) {
  if (!tab) return;
  const limpar = tab.inspectorCleanup;
  tab.inspectorCleanup = null;
  if (limpar) {
    try {
      Promise.resolve(limpar()).catch(() => {});
    } catch (e) {
      // ignored
    }
  }
  tab.inspectorOpen = false;
  if (tab.inspectorPanel) tab.inspectorPanel.remove();
  tab.inspectorPanel = null;
  tab.inspectorTypeSelect = null;
  tab.inspectorProviderHost = null;
  tab.inspectorRoots = null;
  if (tab.view) tab.view.classList.remove('inspector-open');
}

function linhaVazia(pai, msg) {
  const linha = el('div', 'inspector-empty', pai);
  linha.textContent = comoTexto(msg);
  return linha;
}

// The Elements view: the DOM tree, and the computed styles of the selected node.
async function renderElements(g, tabId, raiz) {
  raiz.textContent = '';
  const lumeride = window.lumeride;
  const doc = await lumeride.inspectDocument(tabId);
  if (!doc || doc.error || !doc.root) {
    throw new Error(comoTexto(doc && doc.error) || 'DOM indisponível');
  }
  ev('inspector-dom-carregado', {
    win: g.id, root: doc.root.nodeName, filhos: doc.root.childNodeCount || 0,
  });

  const conteudo = el('div', 'inspector-content', raiz);
  const arvore = el('div', 'inspector-tree', conteudo);
  el('div', 'inspector-section-title', arvore).textContent = 'DOM';
  const estilos = el('div', 'inspector-styles', conteudo);
  el('div', 'inspector-section-title', estilos).textContent = 'Computed styles';

  let selecionado = null;
  let mostrados = [];
  // Only the latest selection's styles are shown, whatever order replies come in.
  let selecao = 0;

  async function selecionar(no, rotulo) {
    if (selecionado) selecionado.classList.remove('selected');
    selecionado = rotulo;
    rotulo.classList.add('selected');
    const minha = ++selecao;
    for (const m of mostrados) m.remove();
    mostrados = [];
    const r = await lumeride.inspectStyles({ targetId: tabId, nodeId: no.nodeId, backendNodeId: no.backendNodeId });
    if (minha !== selecao) return;
    if (r && r.error) {
      mostrados.push(linhaVazia(estilos, r.error));
    } else {
      const lista = r && Array.isArray(r.computedStyle) ? r.computedStyle : [];
      for (const s of lista) {
        if (!s || !s.name) continue;
        const linha = el('div', 'inspector-style-row', estilos);
        el('span', 'inspector-style-name', linha).textContent = comoTexto(s.name);
        el('span', 'inspector-style-value', linha).textContent = comoTexto(s.value);
        mostrados.push(linha);
      }
      if (mostrados.length === 0) mostrados.push(linhaVazia(estilos, 'Sem estilos calculados para este nó.'));
    }
    lumeride.inspectHighlight({ targetId: tabId, nodeId: no.nodeId, backendNodeId: no.backendNodeId }).catch(() => {});
  }

  function rotuloDe(no, rotulo) {
    const valor = comoTexto(no.nodeValue).trim();
    if (no.nodeType === 3) {
      el('span', 'inspector-text', rotulo).textContent = '"' + valor + '"';
      return;
    }
    if (no.nodeType === 8) {
      el('span', 'inspector-text', rotulo).textContent = '<!-- ' + valor + ' -->';
      return;
    }
    el('span', 'inspector-tag', rotulo).textContent =
      comoTexto(no.localName || no.nodeName || 'node').toLowerCase();
    const atributos = Array.isArray(no.attributes) ? no.attributes : [];
    for (let i = 0; i + 1 < atributos.length; i += 2) {
      el('span', 'inspector-attr', rotulo).textContent = ' ' + comoTexto(atributos[i]);
      el('span', 'inspector-value', rotulo).textContent = '="' + comoTexto(atributos[i + 1]) + '"';
    }
  }

  function construir(no, nivel, pai) {
    const caixa = el('div', 'inspector-node', pai);
    const linha = el('div', 'inspector-node-row', caixa);
    linha.style.paddingLeft = 12 * Math.min(nivel, 24) + 'px';
    const alternar = el('button', 'inspector-node-toggle', linha);
    alternar.type = 'button';
    const rotulo = el('button', 'inspector-node-label', linha);
    rotulo.type = 'button';
    rotulo.setAttribute('data-node-id', comoTexto(no.nodeId));
    rotuloDe(no, rotulo);
    const filhos = el('div', 'inspector-children', caixa);

    const vieram = Array.isArray(no.children) ? no.children : null;
    const quantos = no.childNodeCount != null ? Number(no.childNodeCount) || 0 : vieram ? vieram.length : 0;
    let carregados = false;
    let buscando = false;

    function mostrarFilhos(lista) {
      filhos.textContent = '';
      if (lista.length === 0) linhaVazia(filhos, 'Sem nós filhos.');
      for (const f of lista) if (f) construir(f, nivel + 1, filhos);
      carregados = true;
    }

    async function carregar() {
      if (vieram) {
        mostrarFilhos(vieram);
        return;
      }
      buscando = true;
      const r = await window.lumeride.inspectChildren({ targetId: tabId, nodeId: no.nodeId, backendNodeId: no.backendNodeId });
      buscando = false;
      if (!r || r.error) {
        // Fetched again on the next expansion.
        filhos.textContent = '';
        linhaVazia(filhos, (r && r.error) || 'DOM indisponível');
        return;
      }
      mostrarFilhos(r.node && Array.isArray(r.node.children) ? r.node.children : []);
    }

    function expandir(sim) {
      if (sim) caixa.classList.add('expanded');
      else caixa.classList.remove('expanded');
      alternar.textContent = sim ? '⌄' : '›';
      if (sim && !carregados && !buscando) carregar();
    }

    if (quantos === 0) {
      alternar.disabled = true;
      alternar.textContent = '·';
    } else {
      alternar.textContent = '›';
    }
    alternar.addEventListener('click', () => expandir(!caixa.classList.contains('expanded')));
    rotulo.addEventListener('click', () => { selecionar(no, rotulo); });
    if (nivel <= 1 && vieram && quantos > 0) expandir(true);
  }

  construir(doc.root, 0, arvore);
}

// The engine's own DevTools window for the page; the panel stays a dark area.
async function renderChrome(tab, tabId, raiz) {
  raiz.textContent = '';
  raiz.classList.add('chrome-inspector-active');
  const r = await window.lumeride.chromeInspectorOpen({ targetId: tabId });
  if (!r || r.ok !== true) {
    raiz.classList.remove('chrome-inspector-active');
    throw new Error(comoTexto(r && r.err) || 'não foi possível abrir o DevTools do Chrome');
  }
  tab.chromeInspectorTarget = tabId;
  return () => {
    tab.chromeInspectorTarget = null;
    raiz.classList.remove('chrome-inspector-active');
    return window.lumeride.chromeInspectorClose(tabId).catch(() => {});
  };
}
