// Added by the live page's browser test to the page it opened: what reaches the page over the
// stream since this probe connected, and how long after its dispatch each event arrived (the
// server stamps the dispatch with the same clock). zeltoLiveProbe() tells it as JSON.
"use strict";

(() => {
  const heard = { openedAt: 0, events: [], latencies: [] };
  const source = new EventSource("events");
  source.addEventListener("open", () => { heard.openedAt = Date.now(); });
  source.addEventListener("event", (message) => {
    const event = JSON.parse(message.data);
    if (!heard.openedAt || event.dispatchedMs < heard.openedAt) return;  // from the server's history
    heard.latencies.push(Date.now() - event.dispatchedMs);
    heard.events.push(event.event);
  });
  window.zeltoLiveProbe = () => {
    const { data } = window.zeltoInspect;
    return JSON.stringify({
      connected: heard.openedAt > 0, events: heard.events, latencies: heard.latencies,
      maxLatencyMs: Math.max(0, ...heard.latencies), frames: data.frames.t.length,
      explained: data.events.filter((e) => e.why).length, total: data.events.length,
    });
  };
})();
