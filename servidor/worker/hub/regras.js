'use strict';
// The rules the hub shares with the panels live in the panels' own file
// (the merge of two copies, the bounds of notes and pictures): beside
// hub.js where the program is installed, in the interface's sources
// otherwise. Loaded once per thread, before anything uses them.

const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const regras = { fundir: null };

function caminhoDeFundir() {
  const junto = path.join(__dirname, '..', 'fundir.mjs');
  return fs.existsSync(junto) ? junto : path.join(__dirname, '..', '..', '..', 'dist', 'app', 'sincronia', 'fundir.js');
}

regras.carregar = async () => {
  if (!regras.fundir) regras.fundir = await import(pathToFileURL(caminhoDeFundir()).href);
  return regras.fundir;
};

module.exports = regras;
