#include "serve_page.h"

namespace kestra_tool {

const char kServePage[] = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>kestra board</title>
<link rel="stylesheet" href="/page.css">
<script src="/page.js" defer></script>
</head>
<body>
<header><h1>kestra board <span id="board"></span></h1><span id="status">connecting</span></header>
<main>
<section id="edge-section"><h2>SODIMM edge</h2><img id="edge" alt="the SODIMM edge connector"></section>
<section><h2>Pins</h2><div class="scroll tall"><table id="pins"><thead><tr><th>pin</th><th>function</th><th>holder</th><th>dir</th><th>level</th></tr></thead><tbody></tbody></table></div></section>
<section><h2>Clock tree</h2><div class="scroll tall"><ul id="clocks" class="tree"></ul></div></section>
<section><h2>Rails</h2><table id="rails"><thead><tr><th>#</th><th>rail</th><th>delivered</th></tr></thead><tbody></tbody></table></section>
<section><h2>Faults</h2><ul id="faults"></ul></section>
<section><h2>I2C traffic</h2><ol id="log-i2c" class="log scroll"></ol></section>
<section><h2>Register traffic</h2><ol id="log-registers" class="log scroll"></ol></section>
<section><h2>Power log</h2><ol id="log-power" class="log scroll"></ol></section>
</main>
</body>
</html>
)html";

const char kServeScript[] = R"js('use strict';
// The page keeps nothing of its own: every second it reads the board's state
// from the server and draws it again. Changes carry the page's token.
const token = new URLSearchParams(location.search).get('token') || '';

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = String(text);
  if (cls) e.className = cls;
  return e;
}

function fill(body, rows) {
  body.replaceChildren(...rows);
}

function drawPins(pins) {
  const rows = [];
  for (const p of pins) {
    if (!p.gpio) continue;
    const tr = el('tr');
    tr.id = 'pin-' + p.pin;
    tr.dataset.level = p.level;
    tr.append(el('td', p.pin), el('td', p.function), el('td', p.holder), el('td', p.direction),
              el('td', p.level, 'level level-' + p.level));
    rows.push(tr);
  }
  fill(document.querySelector('#pins tbody'), rows);
}

function clockItem(node) {
  const li = el('li');
  const gate = node.gate === null ? '' : ' [' + node.gate + ']';
  li.append(el('span', node.name, 'clock'), el('span', ' ' + (node.rate / 1e6).toFixed(3) + ' MHz' + gate, node.rate ? 'rate' : 'rate off'));
  if (node.children && node.children.length) {
    const ul = el('ul');
    ul.append(...node.children.map(clockItem));
    li.append(ul);
  }
  return li;
}

function drawRails(rails) {
  fill(document.querySelector('#rails tbody'), rails.map(r => {
    const tr = el('tr');
    tr.id = 'rail-' + r.number;
    tr.append(el('td', r.number), el('td', r.name), el('td', r.delivered + ' mV'));
    return tr;
  }));
}

function drawFaults(faults) {
  fill(document.getElementById('faults'), faults.map(f => {
    const li = el('li');
    const button = el('button', f.on ? 'on' : 'off', f.on ? 'fault on' : 'fault');
    button.id = 'fault-' + f.name;
    button.dataset.on = f.on;
    button.title = f.what;
    button.addEventListener('click', () => setFault(f.name, !f.on));
    li.append(button, el('span', ' ' + f.name));
    return li;
  }));
}

function drawLog(id, lines) {
  const list = document.getElementById(id);
  const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  fill(list, lines.map(line => el('li', line)));
  if (atEnd) list.scrollTop = list.scrollHeight;
}

async function setFault(name, on) {
  const url = '/api/fault?name=' + encodeURIComponent(name) + '&state=' + (on ? 'on' : 'off');
  const r = await fetch(url, {method: 'POST', headers: {'Authorization': 'Bearer ' + token}});
  if (!r.ok) document.getElementById('status').textContent = 'refused: ' + r.status;
  refresh();
}

function swapEdge() {
  const next = new Image();
  next.onload = () => { document.getElementById('edge').src = next.src; };
  next.src = '/api/pins.svg?at=' + Date.now();
}

let busy = false;
async function refresh() {
  if (busy) return;
  busy = true;
  try {
    const r = await fetch('/api/state', {cache: 'no-store'});
    if (!r.ok) throw new Error('state ' + r.status);
    const s = await r.json();
    document.getElementById('board').textContent = s.board.directory + ' (' + s.board.variant + ')';
    drawPins(s.pins);
    fill(document.getElementById('clocks'), s.clocks.map(clockItem));
    drawRails(s.rails);
    drawFaults(s.faults);
    drawLog('log-i2c', s.logs.i2c);
    drawLog('log-registers', s.logs.registers);
    drawLog('log-power', s.logs.power);
    swapEdge();
    const status = document.getElementById('status');
    status.textContent = 'live ' + new Date().toLocaleTimeString();
    status.dataset.updates = (Number(status.dataset.updates) || 0) + 1;
  } catch (e) {
    document.getElementById('status').textContent = 'no board: ' + e.message;
  } finally {
    busy = false;
  }
}

refresh();
setInterval(refresh, 1000);
)js";

const char kServeStyle[] =
    R"css(body { font: 13px/1.4 sans-serif; margin: 0; background: #f4f5f7; color: #222; }
header { display: flex; justify-content: space-between; align-items: baseline; padding: 6px 12px; background: #263238; color: #eceff1; }
h1 { font-size: 16px; margin: 0; }
h2 { font-size: 13px; margin: 0 0 4px; }
main { display: grid; grid-template-columns: repeat(auto-fill, minmax(340px, 1fr)); gap: 8px; padding: 8px; }
section { background: #fff; border: 1px solid #d0d4d9; border-radius: 4px; padding: 6px; min-width: 0; }
#edge-section { grid-column: 1 / -1; }
#edge { width: 100%; height: auto; display: block; }
table { border-collapse: collapse; width: 100%; }
td, th { text-align: left; padding: 1px 4px; border-bottom: 1px solid #eee; }
.scroll { max-height: 180px; overflow: auto; }
.tall { max-height: 260px; }
.log { font: 11px/1.3 monospace; margin: 0; padding-left: 3em; }
.level-1 { color: #fff; background: #2e7d32; text-align: center; }
.level-0 { color: #fff; background: #546e7a; text-align: center; }
.tree, .tree ul { list-style: none; padding-left: 12px; margin: 0; }
.rate { color: #555; }
.off { color: #aaa; }
#faults { list-style: none; padding: 0; margin: 0; columns: 2; }
button.fault { width: 3.5em; border: 1px solid #999; border-radius: 3px; background: #eceff1; }
button.fault.on { background: #c62828; color: #fff; }
)css";

}  // namespace kestra_tool
