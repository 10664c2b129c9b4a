/*
 * Holds the two HTML pages of the web server, the hall's board and a single ticket's page, as raw
 * string literals. Each page contains the marker __STREAM__, which page() replaces with the shared
 * script. In that script, stream() opens an EventSource on the page's own path plus /events,
 * keeping the query string. It hands each parsed JSON event to the page's callback and turns the
 * link dot green on data and red on error. Each page is built on first use and reused after that.
 */
#include "webpages.h"

namespace web {

namespace {

// The stream of the page's own address; relative, so a proxy may put it under a prefix.
const char *const kStreamScript = R"JS(
function stream(onData) {
  var dot = document.getElementById('link');
  var es = new EventSource(location.pathname.replace(/\/$/, '') + '/events' + location.search);
  es.onmessage = function (e) { dot.className = 'ok'; onData(JSON.parse(e.data)); };
  es.onerror = function () { dot.className = 'lost'; };
}
function el(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
)JS";

// Renders board() JSON. The newest call is shown large, calls[1] to calls[5] go in the table, and
// each window gets a tile with its ticket when serving or a state word otherwise. When the newest
// call's id changes, the panel flashes six times. If the sound box is ticked, two tones play and a
// spoken announcement follows after 900 ms. lastCall starts as null, so the first event after
// loading is only recorded. Removing the class and reading offsetWidth forces a reflow, so the
// flash restarts even when the class was already set.
const char *const kBoard = R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>叫号屏</title>
<style>
html,body{margin:0;height:100%;background:#0b2545;color:#fff;overflow:hidden;
  font-family:"WenQuanYi Micro Hei","Noto Sans CJK SC","Microsoft YaHei",sans-serif}
body{display:grid;grid-template-rows:11vh 1fr 5vh;height:100vh}
header{display:flex;align-items:center;justify-content:space-between;padding:0 3vw;background:#13315c;
  font-size:5.5vh;font-weight:bold}
#clock{font-variant-numeric:tabular-nums}
main{display:grid;grid-template-columns:58fr 42fr;gap:2vw;padding:2vh 3vw;min-height:0}
#now{background:#134074;border-radius:2vh;display:flex;flex-direction:column;align-items:center;justify-content:center;
  text-align:center;min-height:0}
#now .cap{font-size:5vh;color:#d6e4f0}
#now .num{font-size:22vh;font-weight:bold;line-height:1.1;color:#ffd166}
#now .win{font-size:8vh;font-weight:bold}
#now.flash{animation:flash 1s ease-in-out 6}
@keyframes flash{50%{background:#ef8354}}
#side{display:grid;grid-template-rows:auto 1fr auto 1fr;gap:1.2vh;min-height:0}
h2{margin:0;font-size:4vh;color:#d6e4f0;font-weight:normal}
table{width:100%;border-collapse:collapse;font-size:5vh}
td{padding:.4vh 1vw;border-bottom:1px solid #1d4e89}
td.t{font-weight:bold;color:#ffd166}
#windows{display:grid;grid-template-columns:repeat(auto-fill,minmax(12vw,1fr));gap:1vh;align-content:start;overflow:hidden}
.w{background:#13315c;border-radius:1vh;padding:1vh 1vw;font-size:3.6vh}
.w b{display:block;font-size:7vh;line-height:1.2;color:#ffd166}
.w.paused b,.w.closed b,.w.idle b{color:#8da9c4;font-size:4.5vh;line-height:1.6}
footer{display:flex;align-items:center;justify-content:space-between;padding:0 3vw;font-size:2.4vh;color:#8da9c4}
#link{display:inline-block;width:1.6vh;height:1.6vh;border-radius:50%;background:#888}
#link.ok{background:#4caf50}#link.lost{background:#e53935}
label{cursor:pointer}
</style></head><body>
<header><span id="store"></span><span id="clock"></span></header>
<main>
  <section id="now"><div class="cap">请</div><div class="num" id="nowNum">—</div><div class="win" id="nowWin"></div></section>
  <section id="side">
    <h2>最近叫号</h2><table id="calls"></table>
    <h2>窗口</h2><div id="windows"></div>
  </section>
</main>
<footer><span><span id="link"></span> 实时</span>
  <label><input type="checkbox" id="sound"> 声音提示</label></footer>
<script>__STREAM__
var lastCall = null;
var stateText = {paused: '暂停服务', closed: '未开放', idle: '空闲'};
function tick() {
  var d = new Date(), p = function (n) { return (n < 10 ? '0' : '') + n; };
  document.getElementById('clock').textContent =
    d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' + p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
}
tick(); setInterval(tick, 1000);
function announce(c) {
  if (!document.getElementById('sound').checked) return;
  try {
    var ctx = new (window.AudioContext || window.webkitAudioContext)();
    [660, 880].forEach(function (f, i) {
      var o = ctx.createOscillator(), g = ctx.createGain();
      o.frequency.value = f; o.connect(g); g.connect(ctx.destination);
      g.gain.setValueAtTime(0.3, ctx.currentTime + i * 0.4);
      g.gain.exponentialRampToValueAtTime(0.001, ctx.currentTime + i * 0.4 + 0.38);
      o.start(ctx.currentTime + i * 0.4); o.stop(ctx.currentTime + i * 0.4 + 0.4);
    });
  } catch (e) {}
  if (window.speechSynthesis) {
    var u = new SpeechSynthesisUtterance('请' + c.ticket + '号到' + c.window + '号窗口');
    u.lang = 'zh-CN'; setTimeout(function () { speechSynthesis.speak(u); }, 900);
  }
}
stream(function (d) {
  document.getElementById('store').textContent = d.store;
  document.title = d.store + ' 叫号屏';
  var now = document.getElementById('now'), calls = d.calls || [];
  var first = calls[0];
  document.getElementById('nowNum').textContent = first ? first.ticket : '—';
  document.getElementById('nowWin').textContent = first ? '到 ' + first.window + ' 号窗口' : '';
  if (first && lastCall !== null && first.id !== lastCall) {
    now.classList.remove('flash'); void now.offsetWidth; now.classList.add('flash');
    announce(first);
  }
  lastCall = first ? first.id : '';
  var t = document.getElementById('calls'); t.textContent = '';
  calls.slice(1, 6).forEach(function (c) {
    var r = el('tr'); r.appendChild(el('td', 't', c.ticket)); r.appendChild(el('td', '', c.window + ' 号窗口'));
    r.appendChild(el('td', '', c.at)); t.appendChild(r);
  });
  var w = document.getElementById('windows'); w.textContent = '';
  (d.windows || []).forEach(function (x) {
    var b = el('div', 'w ' + x.state, x.id + ' 号窗口');
    b.appendChild(el('b', '', x.state === 'serving' ? x.ticket : stateText[x.state]));
    w.appendChild(b);
  });
});
</script></body></html>
)HTML";

// Renders ticket() JSON, showing only the one of the waiting box, the called banner and the done
// note that matches state. Waiting fills in the count ahead and the estimate text. Called names
// the window and vibrates the phone where the browser supports it. The server's empty object, for
// an unknown ticket, leaves dashes with all three hidden.
const char *const kTicket = R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>我的排队号</title>
<style>
html,body{margin:0;background:#f4f6f8;color:#1b263b;
  font-family:"WenQuanYi Micro Hei","Noto Sans CJK SC","Microsoft YaHei",sans-serif}
.card{max-width:30rem;margin:0 auto;padding:1.2rem;text-align:center}
#store{font-size:1.1rem;color:#415a77}
#num{font-size:5rem;font-weight:bold;color:#0b2545;margin:.3rem 0}
#business{font-size:1.3rem;margin-bottom:1rem}
.box{background:#fff;border-radius:1rem;padding:1.2rem;box-shadow:0 1px 4px #0002}
.row{display:flex;justify-content:space-between;font-size:1.3rem;padding:.5rem 0}
.row b{font-size:1.8rem;color:#0b2545}
#called{display:none;font-size:2.8rem;font-weight:bold;color:#fff;background:#ef8354;border-radius:1rem;padding:1.4rem .5rem}
#done{display:none;font-size:1.6rem;color:#415a77}
.note{font-size:.9rem;color:#778da9;margin-top:1rem}
#link{display:inline-block;width:.6rem;height:.6rem;border-radius:50%;background:#888}
#link.ok{background:#4caf50}#link.lost{background:#e53935}
</style></head><body><div class="card">
<div id="store"></div><div id="num">—</div><div id="business"></div>
<div class="box" id="waiting">
  <div class="row"><span>前面还有</span><b id="before">—</b></div>
  <div class="row"><span>预计等候</span><b id="estimate">—</b></div>
</div>
<div id="called"></div>
<div id="done">已办理完毕，谢谢光临</div>
<div class="note"><span id="link"></span> 本页自动更新，无需刷新</div>
</div>
<script>__STREAM__
stream(function (d) {
  document.getElementById('store').textContent = d.store || '';
  document.getElementById('num').textContent = d.ticket || '—';
  document.getElementById('business').textContent = d.business || '';
  var show = function (id, on) { document.getElementById(id).style.display = on ? 'block' : 'none'; };
  show('waiting', d.state === 'waiting'); show('called', d.state === 'called'); show('done', d.state === 'done');
  if (d.state === 'waiting') {
    document.getElementById('before').textContent = d.before + ' 人';
    document.getElementById('estimate').textContent = d.estimate;
  } else if (d.state === 'called') {
    document.getElementById('called').textContent = '请到 ' + d.window + ' 号窗口';
    if (navigator.vibrate) navigator.vibrate([300, 200, 300]);
  }
});
</script></body></html>
)HTML";

// Replaces every occurrence of __STREAM__; each page has one, inside its script tag.
QByteArray page(const char *html)
{
    QByteArray out(html);
    out.replace("__STREAM__", kStreamScript);
    return out;
}

} // namespace

QByteArray boardPage()
{
    // Built once on the first call, as a function-local static whose initialization C++ makes
    // thread-safe; each return hands out the same implicitly shared bytes.
    static const QByteArray p = page(kBoard);
    return p;
}

QByteArray ticketPage()
{
    // As with the board page: built on the first call and shared after that.
    static const QByteArray p = page(kTicket);
    return p;
}

} // namespace web
