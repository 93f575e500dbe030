'use strict';
// Pictures devices send (photos, window screenshots): only raster types, and
// only of a size a panel can draw, read from their headers.

const { falha } = require('./base');
const regras = require('./regras');

// "data:image/<type>;base64,<data>" -> {tipo, bytes}
function lerDataUrl(texto) {
  const m = /^data:(image\/[A-Za-z0-9.+-]+);base64,/.exec(typeof texto === 'string' ? texto : '');
  if (!m) falha(400, 'campo img');
  return { tipo: m[1].toLowerCase(), bytes: Buffer.from(texto.slice(m[0].length), 'base64') };
}

// The raster type of a picture by its first bytes, or null. Only these are
// kept as photos: an SVG or an HTML file carries script, whatever its label.
function tipoRaster(bytes) {
  const em = (pos, texto) => bytes.length >= pos + texto.length
    && bytes.toString('latin1', pos, pos + texto.length) === texto;
  if (em(0, '\x89PNG\r\n\x1a\n')) return 'image/png';
  if (em(0, '\xff\xd8\xff')) return 'image/jpeg';
  if (em(0, 'GIF87a') || em(0, 'GIF89a')) return 'image/gif';
  if (em(0, 'RIFF') && em(8, 'WEBP')) return 'image/webp';
  return null;
}

// A picture's size in pixels read from its header ({w, h}), or null when
// the header does not say. The panels decode what they show whole: a small
// file can hold a picture of gigabytes.
function dimensoesRaster(bytes) {
  const tipo = tipoRaster(bytes);
  const u16 = (i, le) => (i + 2 <= bytes.length ? (le ? bytes.readUInt16LE(i) : bytes.readUInt16BE(i)) : -1);
  const tem = (i, texto) => bytes.length >= i + texto.length && bytes.toString('latin1', i, i + texto.length) === texto;
  let w = -1;
  let h = -1;
  if (tipo === 'image/png' && bytes.length >= 24 && tem(12, 'IHDR')) {
    w = bytes.readUInt32BE(16);
    h = bytes.readUInt32BE(20);
  } else if (tipo === 'image/gif') {
    w = u16(6, true);
    h = u16(8, true);
  } else if (tipo === 'image/webp' && bytes.length >= 30) {
    if (tem(12, 'VP8 ') && bytes[23] === 0x9d && bytes[24] === 0x01 && bytes[25] === 0x2a) {
      w = bytes.readUInt16LE(26) & 0x3fff;
      h = bytes.readUInt16LE(28) & 0x3fff;
    } else if (tem(12, 'VP8L') && bytes[20] === 0x2f) {
      const v = bytes.readUInt32LE(21);
      w = (v & 0x3fff) + 1;
      h = ((v >>> 14) & 0x3fff) + 1;
    } else if (tem(12, 'VP8X')) {
      w = bytes.readUIntLE(24, 3) + 1;
      h = bytes.readUIntLE(27, 3) + 1;
    }
  } else if (tipo === 'image/jpeg') {
    // The first frame header (SOFn) among the segments before the scan.
    let i = 2;
    while (i + 4 <= bytes.length) {
      if (bytes[i] !== 0xff) return null;
      const m = bytes[i + 1];
      if (m === 0xff) { i++; continue; }
      if (m === 0xd8 || m === 0x01 || (m >= 0xd0 && m <= 0xd7)) { i += 2; continue; }
      if (m === 0xda || m === 0xd9) return null;
      const n = u16(i + 2, false);
      if (n < 2) return null;
      if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc) {
        h = u16(i + 5, false);
        w = u16(i + 7, false);
        break;
      }
      i += 2 + n;
    }
  }
  return w > 0 && h > 0 ? { w, h } : null;
}

// The frames of an animated picture, as {w, h} of the room each needs from
// the picture's origin (its offset and its size): a decoder makes room for
// the largest of them and of the picture's own size, whatever the header
// says first. GIF: every image descriptor; WebP: every ANMF chunk; PNG:
// every fcTL chunk. Walked by the lengths the blocks give, never past the
// bytes there are.
function quadros(bytes, tipo) {
  const saida = [];
  const u16 = (i) => bytes.readUInt16LE(i);
  const u24 = (i) => bytes.readUIntLE(i, 3);
  if (tipo === 'image/gif') {
    let i = 13;
    if (bytes.length < i) return saida;
    if (bytes[10] & 0x80) i += 3 << ((bytes[10] & 7) + 1);
    // Past a block's data: its sub-blocks, each a length byte and that many bytes.
    const pularBlocos = (j) => {
      while (j < bytes.length && bytes[j] !== 0) j += bytes[j] + 1;
      return j + 1;
    };
    while (i < bytes.length) {
      const b = bytes[i];
      if (b === 0x21) i = pularBlocos(i + 2);
      else if (b === 0x2c) {
        if (i + 10 > bytes.length) break;
        saida.push({ w: u16(i + 1) + u16(i + 5), h: u16(i + 3) + u16(i + 7) });
        const cor = bytes[i + 9];
        i += 10;
        if (cor & 0x80) i += 3 << ((cor & 7) + 1);
        i = pularBlocos(i + 1);
      } else break; // the trailer, or bytes that are no block
    }
  } else if (tipo === 'image/webp') {
    for (let i = 12; i + 8 <= bytes.length;) {
      const n = bytes.readUInt32LE(i + 4);
      if (bytes.toString('latin1', i, i + 4) === 'ANMF' && i + 8 + 12 <= bytes.length) {
        saida.push({ w: 2 * u24(i + 8) + u24(i + 14) + 1, h: 2 * u24(i + 11) + u24(i + 17) + 1 });
      }
      i += 8 + n + (n & 1);
    }
  } else if (tipo === 'image/png') {
    for (let i = 8; i + 8 <= bytes.length;) {
      const n = bytes.readUInt32BE(i);
      if (bytes.toString('latin1', i + 4, i + 8) === 'fcTL' && i + 8 + 20 <= bytes.length) {
        saida.push({ w: bytes.readUInt32BE(i + 12) + bytes.readUInt32BE(i + 20), h: bytes.readUInt32BE(i + 16) + bytes.readUInt32BE(i + 24) });
      }
      i += 12 + n;
    }
  }
  return saida;
}

// The size a picture decodes to: its own, or larger where a frame needs it.
function dimensoesDecodificadas(bytes) {
  const dim = dimensoesRaster(bytes);
  if (!dim) return null;
  for (const q of quadros(bytes, tipoRaster(bytes))) {
    dim.w = Math.max(dim.w, q.w);
    dim.h = Math.max(dim.h, q.h);
  }
  return dim;
}

// A picture a device sends, by its bytes (the label is the sender's word:
// the panel says JPEG for any file): {tipo, dim}, or refused.
function exigirImagem(bytes) {
  if (bytes.length === 0) falha(400, 'campo img');
  const tipo = tipoRaster(bytes);
  if (!tipo) falha(400, 'campo img: so imagens PNG, JPEG, GIF ou WebP');
  const dim = dimensoesDecodificadas(bytes);
  if (!dim) falha(400, 'campo img: o tamanho da imagem nao se le');
  if (!regras.fundir.fotoMostravel(dim.w, dim.h)) {
    falha(413, `imagem grande demais: ${dim.w} x ${dim.h} pixels (no maximo ${regras.fundir.MAX_PIXELS_FOTO})`);
  }
  return { tipo, dim };
}

module.exports = { lerDataUrl, tipoRaster, dimensoesRaster, exigirImagem };
