// The inspect report page, put together from its parts (inspect-data.js first, this last, joined
// into one script by the embedding step): draws the recording data embedded in the page with
// dygraphs and explains it: decision levels, the parameters in force, why each event happened.
// Plain script, no network. A live page (LiveServer.cpp) starts from the same data and appends
// what the server sends.
"use strict";

(() => {
  const { started, data, frames, frameCount, view, derive, computeFullRange, charts, channelsChart,
    regionChart, labelsChart, traceChart, virtualChart, accelerometerChart, chartTitles, buildSensorView,
    showFrame, appendEventRows, buildSettings, buildSummary, buildGlossary, compareView, followLive } = Inspect;

  derive();
  view.fullRange = computeFullRange();
  buildSummary();
  buildSettings();
  buildGlossary();
  appendEventRows(0);
  buildSensorView();
  channelsChart();
  labelsChart();
  compareView();
  regionChart();
  traceChart();
  virtualChart();
  accelerometerChart();
  for (const chart of charts) {
    let heading = chart.zeltoContainer.previousElementSibling;
    while (heading && heading.tagName !== "H2") heading = heading.previousElementSibling;
    chartTitles.set(chart, heading ? heading.textContent.replace(/\s+/g, " ").trim() : "");
  }
  showFrame(view.pinnedFrame);

  const elapsed = performance.now() - started;
  document.body.dataset.renderMs = elapsed.toFixed(0);
  document.body.dataset.ready = "true";
  document.getElementById("footer").textContent =
    `${frameCount()} image frames · ${data.events.length} events · drawn in ${elapsed.toFixed(0)} ms`;
  if (data.live) followLive();
})();
