// Reads the PNG files the engine writes for screenshots (8-bit RGB or RGBA,
// not interlaced), so tests can look at pixels without any package.
import zlib from 'node:zlib';

const ASSINATURA = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

export function lerPng(bytes) {
  if (!bytes.subarray(0, 8).equals(ASSINATURA)) throw new Error('nao e PNG');
  let largura = 0;
  let altura = 0;
  let canais = 0;
  const dados = [];
  for (let i = 8; i < bytes.length;) {
    const tamanho = bytes.readUInt32BE(i);
    const tipo = bytes.toString('latin1', i + 4, i + 8);
    const corpo = bytes.subarray(i + 8, i + 8 + tamanho);
    if (tipo === 'IHDR') {
      largura = corpo.readUInt32BE(0);
      altura = corpo.readUInt32BE(4);
      const [profundidade, cor, , , entrelacado] = corpo.subarray(8, 13);
      canais = { 2: 3, 6: 4 }[cor];
      if (profundidade !== 8 || !canais || entrelacado) throw new Error('PNG de formato nao lido aqui');
    } else if (tipo === 'IDAT') {
      dados.push(corpo);
    } else if (tipo === 'IEND') {
      break;
    }
    i += 12 + tamanho;
  }

  const cru = zlib.inflateSync(Buffer.concat(dados));
  const passo = largura * canais;
  const px = Buffer.alloc(passo * altura);
  for (let y = 0; y < altura; y++) {
    const filtro = cru[y * (passo + 1)];
    const linha = cru.subarray(y * (passo + 1) + 1, (y + 1) * (passo + 1));
    for (let x = 0; x < passo; x++) {
      const a = x >= canais ? px[y * passo + x - canais] : 0;
      const b = y > 0 ? px[(y - 1) * passo + x] : 0;
      const c = x >= canais && y > 0 ? px[(y - 1) * passo + x - canais] : 0;
      let v = linha[x];
      if (filtro === 1) v += a;
      else if (filtro === 2) v += b;
      else if (filtro === 3) v += (a + b) >> 1;
      else if (filtro === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * passo + x] = v & 0xff;
    }
  }

  return {
    largura,
    altura,
    // [r, g, b] of the pixel at (x, y)
    pixel(x, y) {
      const i = (Math.round(y) * largura + Math.round(x)) * canais;
      return [px[i], px[i + 1], px[i + 2]];
    },
  };
}

// Largest difference of one channel between two colours.
export const distancia = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));

// A PNG of w x h black pixels, one bit each: a small file that a viewer
// decoding it whole takes w * h * 4 bytes for.
export function pngPreto(w, h) {
  const tabela = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b) => {
    let c = 0xffffffff;
    for (const v of b) c = tabela[(c ^ v) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const pedaco = (tipo, dados) => {
    const corpo = Buffer.concat([Buffer.from(tipo, 'latin1'), dados]);
    const n = Buffer.alloc(4);
    n.writeUInt32BE(dados.length);
    const c = Buffer.alloc(4);
    c.writeUInt32BE(crc(corpo));
    return Buffer.concat([n, corpo, c]);
  };
  const cabecalho = Buffer.alloc(13);
  cabecalho.writeUInt32BE(w, 0);
  cabecalho.writeUInt32BE(h, 4);
  cabecalho[8] = 1; // bit depth
  cabecalho[9] = 0; // grey
  const linhas = Buffer.alloc(h * (1 + Math.ceil(w / 8)));
  return Buffer.concat([ASSINATURA, pedaco('IHDR', cabecalho), pedaco('IDAT', zlib.deflateSync(linhas, { level: 9 })), pedaco('IEND', Buffer.alloc(0))]);
}
