// The inspect page's checks for the browser tests, added by the test to a copy of the page it
// loads: it records what the charts draw (by wrapping the canvas calls they draw with), clicks
// the last explained event's line on the channels chart the way a person would, and writes what
// it found, as JSON, into a pre element of id selftest-result.
"use strict";

(() => {
  const { data, charts, zoomTo, exportPNG } = window.zeltoInspect;
  const chartOf = (canvas) => charts.find((chart) => chart.zeltoPlotCanvas() === canvas);
  const chartWithId = (id) => charts.find((chart) => chart.zeltoContainer.id === id);

  // One pass per drawing of a chart: the chart library clears its plot before each.
  const passes = [];
  const passOf = new Map();  // chart → its current pass
  const record = (name, describe) => {
    const original = CanvasRenderingContext2D.prototype[name];
    CanvasRenderingContext2D.prototype[name] = function (...args) {
      const chart = chartOf(this.canvas);
      if (chart && name === "clearRect") {
        const pass = { chart, calls: [] };
        passes.push(pass);
        passOf.set(chart, pass);
      } else if (chart && passOf.has(chart)) {
        passOf.get(chart).calls.push({ call: name, ...describe(this, ...args) });
      }
      return original.apply(this, args);
    };
  };
  record("clearRect", () => ({}));
  record("fillText", (context, text, x, y) =>
    ({ text: String(text), x, y, width: context.measureText(text).width, baseline: context.textBaseline }));
  record("fill", () => ({}));
  record("setLineDash", (context, dash) => ({ dash: dash.join(" ") }));

  for (const chart of charts) chart.updateOptions({});  // the whole recording, as first drawn

  const result = {};
  const rows = () => [...document.querySelectorAll("#events-table tbody tr:not(.why-row)")];
  const index = data.events.map((e, i) => (e.why ? i : -1)).filter((i) => i >= 0).pop();
  if (index !== undefined) {
    const channels = chartWithId("channels-chart");
    zoomTo(data.events[index].ms);
    channels.updateOptions({});
    const canvas = channels.zeltoPointerCanvas();
    const box = channels.zeltoContainer.getBoundingClientRect();
    const x = box.left + channels.toDomXCoord(data.events[index].ms);
    const y = box.top + box.height / 2;
    canvas.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: x, clientY: y, view: window }));
    const tooltip = document.getElementById("tooltip");
    result.tooltip = tooltip.hidden ? "" : tooltip.textContent;
    for (const type of ["mousedown", "mouseup", "click"]) {
      canvas.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, view: window }));
    }
    const row = rows()[index];
    const scroller = document.getElementById("events-scroll");
    result.clickedEvent = index;
    result.selectedEvent = rows().findIndex((r) => r.classList.contains("current"));
    result.rowCurrent = row.classList.contains("current");
    result.rowVisible = row.offsetTop >= scroller.scrollTop &&
      row.offsetTop + row.offsetHeight <= scroller.scrollTop + scroller.clientHeight;
    result.scrollTop = scroller.scrollTop;
    const why = document.getElementById("event-why-text");
    result.whyShown = why ? why.textContent : "";
    result.whyExpected = data.events[index].why;
  }

  // The texts drawn: none may run past its plot's edges; the notes of values beyond the trace's
  // axis (a series' name and a value) may not overlap one another within a drawing.
  const texts = passes.flatMap((pass) => pass.calls.filter((c) => c.call === "fillText").map((c) => ({ ...c, pass })));
  const cut = texts.filter(({ x, width, pass }) => {
    const area = pass.chart.getArea();
    return x < area.x - 0.5 || x + width > area.x + area.w + 0.5;
  });
  const trace = chartWithId("trace-chart");
  const seriesNames = trace.getLabels().slice(1);
  const isNote = (text) => seriesNames.some((name) => new RegExp(`^${name} -?[0-9.e+]+$`).test(text));
  const tracePasses = passes.filter((pass) => pass.chart === trace);
  const notes = tracePasses.flatMap((pass) => pass.calls.filter((c) => c.call === "fillText" && isNote(c.text)));
  const overlaps = tracePasses.map((pass) => {
    const own = pass.calls.filter((c) => c.call === "fillText" && isNote(c.text));
    return own.filter((a, i) => own.some((b, j) => j < i && a.y === b.y && a.baseline === b.baseline &&
      a.x < b.x + b.width && b.x < a.x + a.width)).length;
  }).reduce((sum, n) => sum + n, 0);
  Object.assign(result, {
    texts: [...new Set(texts.map((t) => t.text))],
    labelsDrawn: texts.length, labelsCut: cut.map((t) => t.text),
    outOfRangeNotes: notes.map((n) => n.text), outOfRangeOverlaps: overlaps,
    // The ticks at the axis' edges are the trace chart's only filled paths; the hold-time brackets
    // its only lines dotted 2 3.
    outOfRangeMarks: tracePasses.reduce((sum, pass) => sum + pass.calls.filter((c) => c.call === "fill").length, 0),
    holdMarkers: Math.max(0, ...tracePasses.map((pass) =>
      pass.calls.filter((c) => c.call === "setLineDash" && c.dash === "2 3").length)),
  });

  // Setting names wrap only between words; each channel is named once on the sensor; the
  // virtual chart shows the values once asked to; the exported view is a picture.
  result.brokenWords = [...document.querySelectorAll("#settings-table td.key span")].filter((word) => {
    const range = document.createRange();
    range.selectNodeContents(word);
    return range.getClientRects().length > 1;
  }).map((word) => word.textContent);
  result.settingKeys = document.querySelectorAll("#settings-table td.key").length;
  result.padNames = [...document.querySelectorAll("#sensor-view .pad-name")].map((name) => name.textContent);
  result.pads = document.querySelectorAll("#sensor-view circle").length;
  result.sensorLegend = document.getElementById("sensor-legend").textContent;
  const virtual = chartWithId("virtual-chart");
  result.virtualToggles = document.querySelectorAll("#virtual-toggles input").length;
  result.virtualSeries = virtual.getLabels().length - 1;
  const select = document.getElementById("virtual-values");
  select.value = "values";
  select.dispatchEvent(new Event("change"));
  const [left, right] = virtual.xAxisRange();
  const inView = data.frames.virtual.filter((_, i) => data.frames.t[i] >= left && data.frames.t[i] < right);
  const highest = Math.max(...inView.flat());
  result.virtualValuesShown = virtual.yAxisRange()[1] >= highest && highest > virtual.getLabels().length;
  select.value = "on";
  select.dispatchEvent(new Event("change"));
  result.pngBytes = Math.floor(exportPNG().length * 3 / 4);

  const output = document.createElement("pre");
  output.id = "selftest-result";
  output.textContent = JSON.stringify(result);
  document.body.append(output);
})();
