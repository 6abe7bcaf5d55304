// The inspect report page: draws the recording data embedded in the page (see InspectTrace.cpp
// for its shape) with dygraphs, and explains it: decision levels, the parameters in force, why
// each event happened. Plain script, no modules, no network. A live page (LiveServer.cpp) starts
// from the same data and appends what the server sends.
"use strict";

(() => {
  const started = performance.now();
  const data = JSON.parse(document.getElementById("recording-data").textContent);
  const frames = data.frames;
  const frameCount = () => frames.t.length;

  const REGION_NAMES = data.regionNames;
  const REGION_HUES = [0, 213, 28, 150];
  const REGION_COLOURS = ["#9e9e9e", "hsl(213, 70%, 45%)", "hsl(28, 80%, 50%)", "hsl(150, 60%, 38%)"];
  // The gesture states a frame's label starts with, as the tool names them, each with what it
  // means; shaded in the order a touch meets them.
  const STATE_SHADES = [
    "rgba(80, 140, 255, 0.18)", "rgba(80, 140, 255, 0.12)", "rgba(200, 80, 80, 0.14)", "rgba(40, 170, 90, 0.22)",
    "rgba(40, 170, 90, 0.14)", "rgba(40, 170, 90, 0.30)", "rgba(240, 190, 20, 0.35)", "rgba(220, 60, 140, 0.25)",
    "rgba(120, 120, 120, 0.25)",
  ];
  const STATES = data.constants.gestureStates.map(({ name, meaning }, i) =>
    [name, STATE_SHADES[i] || "rgba(0, 0, 0, 0.08)", meaning]);
  const STATE_COLOURS = Object.fromEntries(STATES.map(([name, colour]) => [name, colour]));
  const TOUCH_STARTS = STATES[0][0];
  const TOUCH_GOES_ON = data.constants.gestureStates.filter((state) => state.goesOn).map((state) => state.name);
  const EVENT_COLOURS = {
    "may-begin": "#5b8def", "hold-start": "#1b9e5a", "hold-change": "#7cb342", "hold-end": "#0b6b3a",
    "tap": "#e6a700", "cancel": "#c62828", "firmware-reset": "#6a1b9a",
  };
  const OUTCOME_COLOURS = {
    "hit": "rgba(40, 170, 90, 0.35)", "missed": "rgba(220, 50, 50, 0.35)", "wrong region": "rgba(240, 150, 20, 0.45)",
    "false trigger": "rgba(220, 50, 50, 0.35)",
  };
  const ACCEL_COLOURS = ["#e53935", "#43a047", "#1e88e5"];
  const NOISE_LEVEL = data.constants.noiseLevel;  // a scaled value above it is above noise
  const TAP = data.constants.tapScore;
  // The trace's short names, as the per-frame descriptions print them (Shared/Algs/HandStats.cpp).
  const GLOSSARY = [
    ["touch score (ts)", "the frame scores summed over the touch, clipped to ±100; a hold needs it at or over the hold threshold (0)"],
    ["frame score", "the frame classifier's score of this frame: positive looks like a finger, negative like accidental contact"],
    ["tap score", `${TAP.nonActivePixels}×non-active pixels + ${TAP.sd}×sd + ${TAP.ratio}×ratio − ${TAP.offset}; a tap needs it at or over 0. It counts only at a touch's end, the frame the tap test reads it: during a touch it follows the ratio and may reach millions, deciding nothing`],
    ["sd", "the touch's peak amplitude per millisecond above noise, less 0.51; a tap needs it at or over 0"],
    ["tsd", "the peak amplitude per millisecond of touch, less 0.65; a tap needs it over 0"],
    ["time/duration ratio", "touch time over time above noise, less 0.25: a touch that lingers above noise before and after is no tap; a tap needs it at or over 0. Read at a touch's end: while the touch is young its time above noise is near 0 and the ratio may reach millions"],
    ["non-active pixels", "21 less the channels that rose above noise in this touch but never became active; a tap needs it at or over 0"],
    ["activation threshold", "the scaled value a channel must exceed to become active (hysteresis: it drops out at 60% of its peak)"],
    ["hold time", "how long a touch must last before it can become a hold; a touch ending sooner may be a tap"],
  ];

  const element = (tag, attributes = {}, text) => {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text !== undefined) node.textContent = text;
    return node;
  };
  const svgElement = (tag, attributes) => {
    const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    return node;
  };
  const stateName = (label) => label.split(" ", 1)[0];
  const formatMs = (t) => t.toFixed(Math.abs(t) < 100 ? 3 : 1);
  // An event's region as output names it; none for an event without one.
  const regionNameOf = (event) => event.region === undefined ? ""
    : REGION_NAMES[event.region] || `region ${event.region}`;
  const formatValue = (v) => (v === null || v === undefined) ? "–" : Number.isInteger(v) ? String(v) : v.toPrecision(5);

  // Channel colours: one hue per region, shades within it.
  const channelColours = (() => {
    const seen = [0, 0, 0, 0];
    return data.channels.map((channel) => {
      const shade = seen[channel.region]++;
      return `hsl(${REGION_HUES[channel.region]}, ${channel.region ? 70 : 0}%, ${30 + (shade * 37) % 40}%)`;
    });
  })();

  // First index of a sorted array at or after t.
  function indexAt(times, t) {
    let low = 0, high = times.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (times[middle] < t) low = middle + 1; else high = middle;
    }
    return low;
  }
  // The frame nearest to time t (frames are in time order).
  function nearestFrame(t) {
    if (!frameCount()) return -1;
    const low = Math.min(indexAt(frames.t, t), frameCount() - 1);
    if (low > 0 && Math.abs(frames.t[low - 1] - t) <= Math.abs(frames.t[low] - t)) return low - 1;
    return low;
  }
  // The parameters in force at time t.
  function parametersAt(t) {
    const list = data.parameters;
    let index = 0;
    while (index + 1 < list.length && list[index + 1].t <= t) index++;
    return list[index] || data.constants.parameters;
  }

  // What the page derives from the data; rebuilt when live data arrives.
  let markers = [], stateRuns = [], regionRuns = [], touchStarts = [], triggerVerdicts = new Map();
  function derive() {
    triggerVerdicts = new Map((data.triggers || []).map((trigger) => [trigger.event, trigger.verdict]));
    markers = [];
    data.events.forEach((event, index) => {
      if (event.event === "firmware-reset") return;  // drawn from the firmware events below
      const label = event.region ? `${event.event} · ${regionNameOf(event)}` : event.event;
      markers.push({ t: event.ms, label, colour: EVENT_COLOURS[event.event] || "#333", event: index });
    });
    for (const write of data.stateWrites) markers.push({ t: write.t, label: `${write.key} = ${write.value}`, colour: "#555", dashed: true });
    for (const fw of data.firmwareEvents) {
      const index = data.events.findIndex((event) => event.event === "firmware-reset" && Math.abs(event.ms - fw.t) < 1e-6);
      markers.push({ t: fw.t, label: fw.event === 0 ? "firmware-reset" : `firmware event ${fw.event}`,
                     colour: EVENT_COLOURS["firmware-reset"], event: index >= 0 ? index : undefined });
    }
    for (const gap of data.gaps) {
      markers.push({ t: gap.t, label: `gap ${gap.previousFrameNumber} → ${gap.frameNumber}`, colour: "#b71c1c", dashed: true });
    }
    markers.sort((a, b) => a.t - b.t);

    // Runs of one value over the frames: gesture states and regions.
    const runsOf = (valueAt) => {
      const runs = [];
      for (let i = 0; i < frameCount(); i++) {
        const value = valueAt(i);
        const end = i + 1 < frameCount() ? frames.t[i + 1] : frames.t[i];
        const last = runs[runs.length - 1];
        if (last && last.value === value) last.end = end;
        else runs.push({ value, start: frames.t[i], end });
      }
      return runs;
    };
    stateRuns = runsOf((i) => stateName(frames.label[i])).filter((run) => run.value);
    regionRuns = runsOf((i) => frames.region[i]);
    // Each touch's start with the hold time then in force, and where the touch ended.
    touchStarts = [];
    for (const run of runsOf((i) => stateName(frames.label[i]) === TOUCH_STARTS)) {
      if (!run.value) continue;
      const hold = parametersAt(run.start).holdTimeoutMs;
      let end = run.end;
      for (let i = indexAt(frames.t, run.end); i < frameCount(); i++) {
        const state = stateName(frames.label[i]);
        end = frames.t[i];
        if (!TOUCH_GOES_ON.includes(state)) break;
      }
      touchStarts.push({ t: run.start, holdAt: run.start + hold, end, hold });
    }
  }

  // Where a text of this width starts beside a line at x: to its right, or to its left where the
  // plot ends sooner, never past the plot's left edge.
  function besideLine(x, width, area, gap = 0) {
    return x + gap + width <= area.x + area.w ? x + gap : Math.max(area.x, x - gap - width);
  }

  let pinnedFrame = frameCount() ? 0 : -1;
  let selectedEvent = -1;

  // Marker labels take the first of several rows where they fit; those that fit nowhere are
  // counted into a "+N" badge at the row's end, so a busy stretch stays readable.
  function drawMarkers(context, area, chart, withLabels) {
    const [left, right] = chart.xAxisRange();
    const rowCount = Math.max(1, Math.min(6, Math.floor((area.h - 20) / 15)));
    const rowEnds = new Array(rowCount).fill(-Infinity);
    let hidden = 0, hiddenX = 0;
    context.save();
    context.font = "11px system-ui, sans-serif";
    context.textBaseline = "top";
    for (const marker of markers) {
      if (marker.t < left || marker.t > right) continue;
      const x = Math.round(chart.toDomXCoord(marker.t)) + 0.5;
      const selected = marker.event !== undefined && marker.event === selectedEvent;
      context.strokeStyle = marker.colour;
      context.lineWidth = selected ? 3 : 1;
      context.setLineDash(marker.dashed ? [4, 3] : []);
      context.beginPath();
      context.moveTo(x, area.y);
      context.lineTo(x, area.y + area.h);
      context.stroke();
      if (!withLabels) continue;
      const width = context.measureText(marker.label).width + 6;
      const start = besideLine(x, width, area);
      const row = rowEnds.findIndex((end) => end + 2 < start);
      if (row < 0) {
        hidden++;
        hiddenX = x;
        continue;
      }
      rowEnds[row] = Math.max(rowEnds[row], start + width);
      context.fillStyle = "rgba(255, 255, 255, 0.85)";
      context.fillRect(start + 1, area.y + 2 + row * 15, width - 2, 14);
      context.fillStyle = marker.colour;
      context.fillText(marker.label, start + 3, area.y + 3 + row * 15);
    }
    if (hidden) {
      const badge = `+${hidden} more: zoom in`;
      context.fillStyle = "rgba(60, 60, 60, 0.85)";
      const width = context.measureText(badge).width + 8;
      const x = Math.max(area.x, Math.min(hiddenX, area.x + area.w - width));
      context.fillRect(x, area.y + 2 + rowCount * 15, width, 14);
      context.fillStyle = "#fff";
      context.fillText(badge, x + 4, area.y + 3 + rowCount * 15);
    }
    context.lineWidth = 1;
    if (pinnedFrame >= 0 && pinnedFrame < frameCount()) {
      const x = Math.round(chart.toDomXCoord(frames.t[pinnedFrame])) + 0.5;
      context.setLineDash([]);
      context.strokeStyle = "rgba(0, 0, 0, 0.45)";
      context.beginPath();
      context.moveTo(x, area.y);
      context.lineTo(x, area.y + area.h);
      context.stroke();
    }
    context.restore();
  }

  // Bands over time with a name inside where it fits.
  function drawBands(context, area, chart, runs, colourOf, nameOf, top = area.y, height = area.h) {
    const [left, right] = chart.xAxisRange();
    context.save();
    context.font = "10px system-ui, sans-serif";
    context.textBaseline = "bottom";
    for (const run of runs) {
      if (run.end < left || run.start > right) continue;
      const x0 = chart.toDomXCoord(run.start), x1 = chart.toDomXCoord(run.end);
      context.fillStyle = colourOf(run);
      context.fillRect(x0, top, Math.max(1, x1 - x0), height);
      const name = nameOf(run);
      const shownFrom = Math.max(x0, area.x), shownTo = Math.min(x1, area.x + area.w);
      const width = name ? context.measureText(name).width : 0;
      if (name && shownTo - shownFrom > width + 4) {
        context.fillStyle = "#333";
        context.fillText(name, shownFrom + 2, top + height - 2);
      }
    }
    context.restore();
  }

  // A horizontal level that may change over time, with its name at the left of the view.
  function drawLevel(context, area, chart, steps, colour, name, { axis = "y", labelOffset = 4 } = {}) {
    const [left, right] = chart.xAxisRange();
    const [low, high] = chart.yAxisRange(axis === "y" ? 0 : 1);
    context.save();
    context.strokeStyle = colour;
    context.fillStyle = colour;
    context.setLineDash([6, 4]);
    context.lineWidth = 1.5;
    context.font = "11px system-ui, sans-serif";
    context.textBaseline = "bottom";
    let labelled = false;
    steps.forEach((step, i) => {
      const end = i + 1 < steps.length ? steps[i + 1].t : right;
      if (end < left || step.t > right || step.value < low || step.value > high) return;
      const x0 = Math.max(area.x, chart.toDomXCoord(Math.max(step.t, left)));
      const x1 = Math.min(area.x + area.w, chart.toDomXCoord(end));
      const y = Math.round(chart.toDomYCoord(step.value, axis === "y" ? 0 : 1)) + 0.5;
      context.beginPath();
      context.moveTo(x0, y);
      context.lineTo(x1, y);
      context.stroke();
      const text = `${name} ${formatValue(step.value)}`;
      const width = context.measureText(text).width;
      if ((!labelled || i > 0) && x0 + labelOffset + width <= area.x + area.w) {
        context.fillText(text, x0 + labelOffset, y - 2);
      }
      labelled = true;
    });
    context.restore();
  }

  // Steps of one parameter over the recording: a new step wherever it changes.
  function parameterSteps(field, scale = (v) => v) {
    const steps = [];
    for (const p of data.parameters) {
      const value = scale(p[field]);
      if (!steps.length || steps[steps.length - 1].value !== value) steps.push({ t: p.t, value });
    }
    if (steps.length) steps[0].t = Math.min(steps[0].t, fullRange[0]);
    return steps;
  }

  // Values beyond the drawn range are marked at the edge they left by, a tick per pixel column,
  // and each stretch of them gets one note of its extreme value, in a free row at that edge; a
  // note that finds no room is left out (its ticks remain).
  function drawOutOfRange(context, area, chart, columns) {
    const [left, right] = chart.xAxisRange();
    const [low, high] = chart.yAxisRange(0);
    const from = indexAt(frames.t, left), to = indexAt(frames.t, right);
    const step = Math.max(1, Math.floor((to - from) / area.w));
    const joinWithin = 40;  // pixels: ticks closer than this are one stretch
    const rows = 3;
    const taken = [];  // {above, row, x0, x1}
    context.save();
    context.font = "10px system-ui, sans-serif";
    const place = (stretch) => {
      const text = `${stretch.name} ${formatValue(stretch.extreme)}`;
      const width = context.measureText(text).width;
      const x0 = Math.max(area.x, Math.min(stretch.x + 5, area.x + area.w - width));
      const row = [...Array(rows).keys()].find((r) => !taken.some((t) =>
        t.above === stretch.above && t.row === r && x0 < t.x1 + 6 && t.x0 < x0 + width + 6));
      if (row === undefined) return;
      taken.push({ above: stretch.above, row, x0, x1: x0 + width });
      context.fillStyle = stretch.colour;
      context.textBaseline = stretch.above ? "top" : "bottom";
      context.fillText(text, x0, stretch.above ? area.y + 8 + row * 12 : area.y + area.h - 8 - row * 12);
    };
    for (const { name, values, colour } of columns) {
      if (!chart.visibility()[seriesIndexOf(chart, name)]) continue;
      let stretch = null;
      for (let i = from; i < to; i += step) {
        let extreme = null;
        for (let j = i; j < Math.min(to, i + step); j++) {
          const v = values[j];
          if (v === null || (v <= high && v >= low)) continue;
          if (extreme === null || Math.abs(v) > Math.abs(extreme)) extreme = v;
        }
        if (extreme === null) continue;
        const x = chart.toDomXCoord(frames.t[i]);
        const above = extreme > high;
        const y = above ? area.y : area.y + area.h;
        context.fillStyle = colour;
        context.beginPath();
        context.moveTo(x, y);
        context.lineTo(x - 4, y + (above ? 7 : -7));
        context.lineTo(x + 4, y + (above ? 7 : -7));
        context.fill();
        if (stretch && stretch.above === above && x - stretch.lastX < joinWithin) {
          stretch.lastX = x;
          if (Math.abs(extreme) > Math.abs(stretch.extreme)) stretch.extreme = extreme;
        } else {
          if (stretch) place(stretch);
          stretch = { name, colour, extreme, above, x, lastX: x };
        }
      }
      if (stretch) place(stretch);
    }
    context.restore();
  }
  const seriesIndexOf = (chart, name) => chart.getLabels().indexOf(name) - 1;

  // Charts share one time axis: zooming or panning one moves the others.
  const charts = [];
  let syncing = false;
  function synchronise(source) {
    if (syncing) return;
    syncing = true;
    const range = source.xAxisRange();
    for (const chart of charts) if (chart !== source) chart.updateOptions({ dateWindow: range });
    syncing = false;
  }
  function redrawAll() {
    for (const chart of charts) chart.updateOptions({});
  }

  let fullRange = [0, 1];
  function computeFullRange() {
    const times = [frames.t, data.accel.t, data.events.map((e) => e.ms), markers.map((m) => m.t)].flat();
    if (!times.length) return [0, 1];
    let low = Infinity, high = -Infinity;
    for (const t of times) { low = Math.min(low, t); high = Math.max(high, t); }
    return high > low ? [low, high] : [low - 1, low + 1];
  }

  // Drawing every frame of a long recording costs more than the plot has pixels to show it on:
  // the rows handed to dygraphs keep, per pixel column, each series' minimum and maximum (so
  // spikes stay visible), and all rows once zoomed in far enough.
  function envelope(rows, from, to, buckets) {
    if (to - from <= 2 * buckets) return rows.slice(from, to);
    const reduced = [];
    const start = rows[from][0];
    const width = (rows[to - 1][0] - start) / buckets || 1;
    for (let i = from; i < to;) {
      const bucketEnd = start + width * (Math.floor((rows[i][0] - start) / width) + 1);
      const low = rows[i].slice(), high = rows[i].slice();
      let j = i + 1;
      for (; j < to && rows[j][0] < bucketEnd; j++) {
        const row = rows[j];
        for (let s = 1; s < row.length; s++) {
          const v = row[s];
          if (v === null) continue;
          if (low[s] === null || v < low[s]) low[s] = v;
          if (high[s] === null || v > high[s]) high[s] = v;
        }
      }
      reduced.push(low);
      if (j - 1 > i) {
        high[0] = rows[j - 1][0];
        reduced.push(high);
      }
      i = j;
    }
    return reduced;
  }

  // First row at or after t.
  function rowAt(rows, t) {
    let low = 0, high = rows.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (rows[middle][0] < t) low = middle + 1; else high = middle;
    }
    return low;
  }

  // The rows for a view of [left, right]: detailed inside it, coarse outside it, so that the
  // whole recording stays in the chart's data for zooming out.
  function rowsForView(rows, [left, right], pixels) {
    const from = Math.max(0, rowAt(rows, left) - 1), to = Math.min(rows.length, rowAt(rows, right) + 1);
    return [...envelope(rows, 0, from, 100), ...envelope(rows, from, to, pixels), ...envelope(rows, to, rows.length, 100)];
  }

  // A chart on the shared time axis. makeRows() builds its full rows; refresh() rebuilds them
  // (new live data, another choice of values).
  function makeChart(containerId, makeRows, labels, options, underlay) {
    const container = document.getElementById(containerId);
    const pixels = Math.max(200, container.clientWidth);
    const placeholder = () => [[0, ...labels.slice(1).map(() => null)]];
    let rows = makeRows();
    if (!rows.length) rows = placeholder();
    let shownRange = fullRange.slice();
    const refreshRows = (g) => {
      const range = g.xAxisRange();
      if (range[0] === shownRange[0] && range[1] === shownRange[1]) return;
      shownRange = range.slice();
      setTimeout(() => g.updateOptions({ file: rowsForView(rows, shownRange, pixels) }), 0);
    };
    // One left gutter for every chart, so that their time axes line up.
    const axes = options.axes || {};
    const chart = new Dygraph(container, rowsForView(rows, fullRange, pixels), {
      labels,
      dateWindow: fullRange.slice(),
      xlabel: "time (ms since the first frame)",
      ylabel: " ",
      legend: "follow",
      labelsSeparateLines: true,
      highlightSeriesOpts: null,
      underlayCallback: underlay,
      drawCallback: (g, initial) => {
        if (initial) return;
        refreshRows(g);
        synchronise(g);
      },
      highlightCallback: (event, t) => showFrame(nearestFrame(t)),
      unhighlightCallback: () => { showFrame(pinnedFrame); hideTooltip(); },
      ...options,
      axes: { ...axes, x: { valueFormatter: (t) => `${formatMs(t)} ms`, ...axes.x }, y: { axisLabelWidth: 80, ...axes.y } },
    });
    chart.zeltoRefresh = (range, moreOptions = {}) => {
      rows = makeRows();
      if (!rows.length) rows = placeholder();
      shownRange = range.slice();
      chart.updateOptions({ file: rowsForView(rows, range, pixels), dateWindow: range, ...moreOptions });
    };
    chart.zeltoContainer = container;
    // The chart's canvases, in the order the chart library stacks them: the plot, then the one
    // that takes the pointer.
    chart.zeltoPlotCanvas = () => container.querySelectorAll("canvas")[0];
    chart.zeltoPointerCanvas = () => container.querySelectorAll("canvas")[1];
    // Clicks are taken here rather than from the chart, which drops clicks it did not see start;
    // the end of a drag (a zoom) is no click.
    let pressedAt = null;
    container.addEventListener("mousedown", (event) => { pressedAt = [event.clientX, event.clientY]; });
    container.addEventListener("click", (event) => {
      const moved = pressedAt && Math.hypot(event.clientX - pressedAt[0], event.clientY - pressedAt[1]) > 3;
      pressedAt = null;
      if (!moved) clickAt(chart, event);
    });
    container.addEventListener("mousemove", (event) => hoverAt(chart, container, event));
    container.addEventListener("mouseleave", hideTooltip);
    charts.push(chart);
    return chart;
  }

  function addToggles(containerId, chart, names, colours, visible, titles = []) {
    const container = document.getElementById(containerId);
    names.forEach((name, index) => {
      const box = element("input", { type: "checkbox", "data-series": name });
      box.checked = visible[index];
      box.addEventListener("change", () => chart.setVisibility(index, box.checked));
      const label = element("label");
      if (titles[index]) label.title = titles[index];
      const swatch = element("span", { class: "swatch" });
      swatch.style.background = colours[index];
      label.append(box, swatch, name);
      container.append(label);
    });
  }

  function addLegend(containerId, entries) {
    const container = document.getElementById(containerId);
    for (const [name, colour, meaning] of entries) {
      const item = element("span", { class: "legend-item", title: meaning || "" });
      const swatch = element("span", { class: "swatch" });
      swatch.style.background = colour;
      item.append(swatch, meaning ? element("b", {}, name) : name);
      if (meaning) item.append(`: ${meaning}`);
      container.append(item);
    }
  }

  // Events: the nearest marker to a pointer within a few pixels.
  function markerNear(chart, x) {
    let best = null, bestDistance = 6;
    for (const marker of markers) {
      if (marker.event === undefined) continue;
      const distance = Math.abs(chart.toDomXCoord(marker.t) - x);
      if (distance < bestDistance) { best = marker; bestDistance = distance; }
    }
    return best;
  }
  const pointerX = (container, event) => event.clientX - container.getBoundingClientRect().left;

  function clickAt(chart, event) {
    const x = pointerX(chart.zeltoContainer, event);
    const marker = markerNear(chart, x);
    if (marker) selectEvent(marker.event, { zoom: false });
    else pinFrame(nearestFrame(chart.toDataXCoord(x)));
  }

  const tooltip = document.getElementById("tooltip");
  function hoverAt(chart, container, event) {
    const marker = markerNear(chart, pointerX(container, event));
    if (!marker) { hideTooltip(); return; }
    const e = data.events[marker.event];
    tooltip.replaceChildren(element("b", {}, `${formatMs(e.ms)} ms · ${marker.label}`),
                            element("div", {}, e.rule ? `rule ${e.rule}` : ""), element("div", {}, e.why || ""));
    tooltip.hidden = false;
    tooltip.style.left = `${Math.min(event.pageX + 12, document.documentElement.scrollWidth - 340)}px`;
    tooltip.style.top = `${event.pageY + 12}px`;
  }
  function hideTooltip() { tooltip.hidden = true; }

  function channelsChart() {
    const names = data.channels.map((c) => c.name);
    const select = document.getElementById("channel-values");
    const rowsOf = () => frames.t.map((t, i) => [t, ...(select.value === "raw" ? frames.raw[i] : frames.scaled[i])]);
    const chart = makeChart("channels-chart", rowsOf, ["t", ...names], {
      colors: channelColours, strokeWidth: 1.2, ylabel: "value", legend: "never",
    }, (context, area, g) => {
      if (select.value === "scaled") {
        drawLevel(context, area, g, parameterSteps("activationThreshold"), "#c62828", "activation threshold");
        drawLevel(context, area, g, [{ t: fullRange[0], value: NOISE_LEVEL }], "#888", "noise level");
      }
      drawMarkers(context, area, g, true);
    });
    select.addEventListener("change", () => chart.zeltoRefresh(chart.xAxisRange()));
    addToggles("channel-toggles", chart, names, channelColours, names.map(() => true),
               data.channels.map((c) => `channel ${c.name}, ${REGION_NAMES[c.region]}`));
    addLegend("region-legend", REGION_NAMES.slice(1).map((name, i) => [name, REGION_COLOURS[i + 1]]));
    return chart;
  }

  function regionChart() {
    return makeChart("region-chart", () => frames.t.map((t, i) => [t, frames.region[i]]), ["t", "region"], {
      colors: ["#333"], strokeWidth: 0, drawPoints: false, valueRange: [-0.5, 3.5], legend: "never", xlabel: "",
      axes: { x: { drawAxis: false }, y: { drawAxis: true, axisLabelFontSize: 11, ticker: () =>
        REGION_NAMES.map((name, v) => ({ v, label: v ? name : "" })) } },
    }, (context, area, g) => {
      for (const run of regionRuns) {
        if (!run.value) continue;
        const y = g.toDomYCoord(run.value + 0.4), bottom = g.toDomYCoord(run.value - 0.4);
        drawBands(context, area, g, [run], () => REGION_COLOURS[run.value] || "#999", () => REGION_NAMES[run.value], y, bottom - y);
      }
      drawMarkers(context, area, g, false);
    });
  }

  // A compared second run as the page draws it: its events, labels, their outcomes, statistics.
  function secondRun() {
    const compare = data.compare;
    if (!compare || !compare.finalStats) return null;
    const scoring = compare.scoring || {};
    return { events: compare.events, labels: scoring.labels, triggers: scoring.triggers || [],
             finalStats: compare.finalStats };
  }
  const isFault = (trigger) => trigger.verdict === "false trigger" || trigger.verdict === "wrong region";
  // The labels as each run fared: one band row per run when two runs are compared, each with its
  // false triggers marked.
  function labelsChart() {
    if (!data.labels) return;
    document.getElementById("labels-section").hidden = false;
    const second = secondRun();
    const runs = [{ name: "first", labels: data.labels, events: data.events, triggers: data.triggers || [] }];
    if (second && second.labels) runs.push({ name: "second", ...second });
    if (runs.length > 1) document.getElementById("labels-chart").style.height = "120px";
    const bandName = (run) => `${run.kind}${run.regions.length ? " " + run.regions.join("→") : ""}: ${run.outcome}`;
    const bandColour = (run) => run.kind === "idle" && run.outcome === "hit" ? "rgba(0,0,0,0.04)"
      : OUTCOME_COLOURS[run.outcome] || "#ccc";
    makeChart("labels-chart", () => frames.t.length ? [[frames.t[0], null], [frames.t[frames.t.length - 1], null]] : [],
              ["t", "labels"], {
      valueRange: [0, runs.length], legend: "never", xlabel: "",
      axes: { x: { drawAxis: false }, y: { ticker: () => runs.length < 2 ? [] :
        runs.map((run, r) => ({ v: runs.length - r - 0.5, label: run.name })) } },
    }, (context, area, g) => {
      const rowHeight = area.h / runs.length;
      runs.forEach((run, r) => {
        const top = area.y + r * rowHeight;
        drawBands(context, area, g, run.labels, bandColour, bandName, top + 4, rowHeight - 8);
        context.save();
        context.font = "bold 12px system-ui, sans-serif";
        context.textBaseline = "top";
        for (const trigger of run.triggers.filter(isFault)) {
          const x = g.toDomXCoord(run.events[trigger.event].ms);
          if (x < area.x || x > area.x + area.w) continue;
          const text = `✕ ${trigger.verdict}`;
          const width = context.measureText(text).width;
          const start = besideLine(x, width, area, 2);
          context.strokeStyle = context.fillStyle = "#b71c1c";
          context.beginPath();
          context.moveTo(x, top);
          context.lineTo(x, top + rowHeight);
          context.stroke();
          context.fillText(text, start, top + 2);
        }
        context.restore();
      });
      drawMarkers(context, area, g, false);
    });
    addLegend("labels-legend", [["hit", OUTCOME_COLOURS.hit], ["missed", OUTCOME_COLOURS.missed],
                                ["wrong region", OUTCOME_COLOURS["wrong region"]], ["✕ false trigger", "#b71c1c"]]);
  }

  // The score axis spans the bounded series: the tap score and the time/duration ratio reach
  // millions in some frames, which would flatten everything else. Values beyond the range are
  // marked at its edge; drag vertically to see them.
  function typicalRange(columns) {
    const values = columns.flat().filter((v) => v !== null && Number.isFinite(v)).sort((a, b) => a - b);
    if (!values.length) return null;
    const low = values[0], high = values[values.length - 1];
    const margin = Math.max(1, (high - low) * 0.1);
    return [Math.min(low - margin, -1), high + margin];
  }

  let traceValueColumns = () => [];
  function traceChart() {
    traceValueColumns = () => [frames.touchScore, frames.frameScore, frames.sd, frames.tsd];
    const own = [
      ["touch score", "touchScore", "#1f4e9e", "y"],
      ["frame score", "frameScore", "#7e57c2", "y"],
      ["tap score", "tapScore", "#e6a700", "y"],
      ["sd", "sd", "#8d6e63", "y"],
      ["tsd", "tsd", "#c0ca33", "y"],
      ["time/duration ratio", "timeDurationRatio", "#26a69a", "y"],
      ["non-active pixels", "nonActivePixels", "#90a4ae", "y"],
    ];
    // A compared run's columns that differ, dashed in the same colours.
    const second = data.compare ? data.compare.traces : null;
    const others = second ? own.filter(([, key]) => second[key]).map(([name, key, colour, axis]) =>
      [`${name} (second)`, key, colour, axis, true]) : [];
    const series = [...own.map(([name, key, colour, axis]) => [name, () => frames[key], colour, axis]),
                    ...others.map(([name, key, colour, axis]) => [name, () => second[key], colour, axis])];
    const seriesOptions = {};
    for (const [name, , , axis] of series) seriesOptions[name] = { axis };
    for (const [name] of others) seriesOptions[name].strokePattern = [5, 3];
    const rowsOf = () => {
      const rows = frames.t.map((t, i) => [t, ...own.map(([, key]) => frames[key][i]), ...others.map(() => null)]);
      if (!others.length) return rows;
      const sameTimes = second.t.length === rows.length && second.t.every((t, i) => t === rows[i][0]);
      const theirs = second.t.map((t, i) => [t, ...own.map(() => null), ...others.map(([, key]) => second[key][i])]);
      if (sameTimes) return rows.map((row, i) => [...row.slice(0, own.length + 1), ...theirs[i].slice(own.length + 1)]);
      return [...rows, ...theirs].sort((a, b) => a[0] - b[0]);
    };
    const chart = makeChart("trace-chart", rowsOf, ["t", ...series.map((s) => s[0])], {
      connectSeparatedPoints: others.length > 0,
      colors: series.map((s) => s[2]), series: seriesOptions, ylabel: "score · pixels",
      valueRange: typicalRange(traceValueColumns()),
    }, (context, area, g) => {
      drawBands(context, area, g, stateRuns, (run) => STATE_COLOURS[run.value] || "rgba(0, 0, 0, 0.08)", (run) => run.value);
      drawLevel(context, area, g, parameterSteps("holdScoreThreshold"), "#1f4e9e", "hold: touch score ≥");
      drawLevel(context, area, g, [{ t: fullRange[0], value: 0 }], "#b07d00", "tap: tap score ≥", { labelOffset: 170 });
      drawHoldTimes(context, area, g);
      drawOutOfRange(context, area, g, series.slice(0, own.length).filter((s) => s[3] === "y")
        .map(([name, values, colour]) => ({ name, values: values(), colour })));
      drawMarkers(context, area, g, false);
    });
    addToggles("trace-toggles", chart, series.map((s) => s[0]), series.map((s) => s[2]), series.map(() => true),
               series.map((s) => (GLOSSARY.find(([name]) => name.startsWith(s[0].replace(" (second)", ""))) || [])[1]));
    addLegend("state-legend", STATES);
    return chart;
  }

  // After each touch start: a bracket as long as the hold time then in force, ending in a tick
  // where a hold could begin; solid while the touch lasted, dotted past its end.
  function drawHoldTimes(context, area, chart) {
    const [left, right] = chart.xAxisRange();
    context.save();
    context.font = "10px system-ui, sans-serif";
    context.textBaseline = "top";
    for (const touch of touchStarts) {
      if (touch.holdAt < left || touch.t > right) continue;
      const x0 = chart.toDomXCoord(touch.t), x1 = chart.toDomXCoord(touch.holdAt);
      const xEnd = chart.toDomXCoord(Math.min(touch.end, touch.holdAt));
      const y = area.y + 6;
      context.strokeStyle = context.fillStyle = "#37474f";
      context.lineWidth = 1.5;
      context.setLineDash([]);
      context.beginPath();
      context.moveTo(x0, y - 4); context.lineTo(x0, y + 4);
      context.moveTo(x0, y); context.lineTo(xEnd, y);
      context.stroke();
      context.setLineDash([2, 3]);
      context.beginPath();
      context.moveTo(xEnd, y); context.lineTo(x1, y);
      context.stroke();
      context.setLineDash([]);
      context.beginPath();
      context.moveTo(x1, area.y); context.lineTo(x1, area.y + 16);
      context.stroke();
      if (x1 - x0 > 60) context.fillText(`hold time ${touch.hold} ms`, x0 + 3, y + 3);
    }
    context.restore();
  }

  // Virtual channels as a logic analyser shows lines, each on its own level, raised while on; or
  // their scaled values against the activation threshold, as the algorithm compares them.
  function virtualChart() {
    const names = data.virtualChannels;
    const colours = names.map((name) => REGION_COLOURS[data.channels[name.charCodeAt(0) - 65].region]);
    const select = document.getElementById("virtual-values");
    const showingValues = () => select.value === "values";
    const rowsOf = () => frames.t.map((t, i) => [t, ...names.map((_, c) => showingValues()
      ? frames.virtual[i][c] : c + (frames.virtualActive[i] & (1 << c) ? 0.7 : 0))]);
    const onOffTicks = () => names.map((name, v) => ({ v: v + 0.35, label: name }));
    const modeOptions = () => showingValues()
      ? { stepPlot: false, valueRange: null, ylabel: "scaled value" }
      : { stepPlot: true, valueRange: [-0.5, names.length], ylabel: " " };
    const chart = makeChart("virtual-chart", rowsOf, ["t", ...names], {
      colors: colours, strokeWidth: 1.5, legend: "never", ...modeOptions(),
      axes: { y: { ticker: (...ticks) => showingValues() ? Dygraph.numericTicks(...ticks) : onOffTicks() } },
    }, (context, area, g) => {
      if (showingValues()) {
        drawLevel(context, area, g, parameterSteps("activationThreshold"), "#c62828", "activation threshold");
      }
      drawMarkers(context, area, g, false);
    });
    select.addEventListener("change", () => chart.zeltoRefresh(chart.xAxisRange(), modeOptions()));
    addToggles("virtual-toggles", chart, names, colours, names.map(() => true),
               names.map((name) => `the sum of channels ${name.split("").join(", ")} above noise`));
    return chart;
  }

  function accelerometerChart() {
    if (!data.accel.t.length) return;
    document.getElementById("accel-section").hidden = false;
    makeChart("accel-chart", () => data.accel.t.map((t, i) => [t, data.accel.x[i], data.accel.y[i], data.accel.z[i]]),
              ["t", "X", "Y", "Z"], { colors: ACCEL_COLOURS, ylabel: "g" }, (context, area, g) => drawMarkers(context, area, g, false));
    addLegend("accel-legend", [["X", ACCEL_COLOURS[0]], ["Y", ACCEL_COLOURS[1]], ["Z", ACCEL_COLOURS[2]]]);
  }

  // The sensor view: the fifteen channels at their places, shaded by the scaled value.
  const sensorCells = [];
  function buildSensorView() {
    const svg = svgElement("svg", { viewBox: "-1.2 -1.2 20.4 14.4", role: "img", "aria-label": "sensor channels" });
    svg.append(svgElement("rect", { x: -1.2, y: -1.2, width: 20.4, height: 14.4, rx: 1, fill: "#f4f4f6" }));
    // A channel wired to two pads is named on its first; its second, dashed, shows the same value.
    data.channels.forEach((channel, index) => {
      const cells = channel.electrodes.map(([x, y], pad) => {
        const group = svgElement("g", { "data-channel": channel.name });
        const title = svgElement("title", {});
        const count = channel.electrodes.length;
        title.textContent = `channel ${channel.name}${count > 1 ? `, pad ${pad + 1} of ${count}` : ""}`;
        const disc = svgElement("circle", { cx: x, cy: y, r: 1.05, stroke: channelColours[index], "stroke-width": 0.12 });
        if (pad) disc.setAttribute("stroke-dasharray", "0.3 0.2");
        const value = svgElement("text",
          { x, y: y + (pad ? 0.2 : 0.55), "text-anchor": "middle", "font-size": 0.55, fill: "#111" });
        group.append(title, disc, value);
        if (!pad) {
          const name = svgElement("text",
            { x, y: y - 0.25, "text-anchor": "middle", "font-size": 0.6, fill: "#333", class: "pad-name" });
          name.textContent = channel.name;
          group.append(name);
        }
        svg.append(group);
        return { disc, value };
      });
      sensorCells.push(cells);
    });
    const paired = data.channels.filter((c) => c.electrodes.length > 1).map((c) => c.name);
    const pads = data.channels.reduce((sum, c) => sum + c.electrodes.length, 0);
    document.getElementById("sensor-view").append(svg, element("p", { id: "sensor-legend", class: "legend" },
      `${data.channels.length} channels on ${pads} pads: ${paired.join(", ")} are each wired to two (named on the ` +
      `first, the second dashed); the value is the channel's raw value. No pad is virtual: each of the ` +
      `${data.virtualChannels.length} virtual channels sums neighbouring channels (the Virtual channels chart).`));
  }

  function shade(region, value) {
    const strength = Math.max(0, Math.min(1, value / 600));
    return `hsl(${REGION_HUES[region]}, ${region ? 75 : 0}%, ${96 - 56 * strength}%)`;
  }

  let shownFrame = -1;
  function showFrame(index) {
    if (index < 0 || index >= frameCount() || index === shownFrame) return;
    shownFrame = index;
    const active = frames.active[index];
    data.channels.forEach((channel, c) => {
      for (const cell of sensorCells[c]) {
        cell.disc.setAttribute("fill", shade(channel.region, frames.scaled[index][c]));
        cell.disc.setAttribute("stroke-width", active & (1 << c) ? 0.35 : 0.12);
        cell.value.textContent = frames.raw[index][c];
      }
    });
    const details = document.getElementById("frame-details");
    details.replaceChildren();
    const add = (name, value, title) => {
      details.append(element("dt", title ? { title } : {}, name), element("dd", {}, String(value)));
    };
    const parameters = parametersAt(frames.t[index]);
    add("frame", frames.frame[index]);
    add("time", `${formatMs(frames.t[index])} ms (device ${frames.timeMs[index]} ms)`);
    add("state", frames.label[index] || "idle");
    add("region", REGION_NAMES[frames.region[index]] || frames.region[index]);
    add("activation threshold", formatValue(parameters.activationThreshold), GLOSSARY[7][1]);
    add("hold time", `${parameters.holdTimeoutMs} ms`, GLOSSARY[8][1]);
    add("touch score", formatValue(frames.touchScore[index]), GLOSSARY[0][1]);
    add("tap score", formatValue(frames.tapScore[index]), GLOSSARY[2][1]);
    add("sd · tsd", `${formatValue(frames.sd[index])} · ${formatValue(frames.tsd[index])}`, `${GLOSSARY[3][1]}. ${GLOSSARY[4][1]}`);
    add("ratio · non-active", `${formatValue(frames.timeDurationRatio[index])} · ${frames.nonActivePixels[index]}`,
        `${GLOSSARY[5][1]}. ${GLOSSARY[6][1]}`);
    const virtualOn = data.virtualChannels.filter((_, c) => frames.virtualActive[index] & (1 << c));
    add("virtual on", virtualOn.join(" ") || "none");
    const values = data.channels.map((c, i) =>
      `${c.name} ${String(frames.raw[index][i]).padStart(5)} ${String(frames.scaled[index][i]).padStart(5)}${active & (1 << i) ? " ON" : ""}`);
    add("raw · scaled", "");
    details.lastChild.append(element("pre", { class: "values" }, values.join("\n")));
  }

  function pinFrame(index) {
    pinnedFrame = index;
    shownFrame = -1;
    showFrame(index);
    followTable(index >= 0 ? frames.t[index] : 0);
    redrawAll();
  }

  function zoomTo(t) {
    const half = Math.max(250, (fullRange[1] - fullRange[0]) / 40);
    syncing = true;
    for (const chart of charts) chart.updateOptions({ dateWindow: [t - half, t + half] });
    syncing = false;
  }

  // The table follows the charts: the row of the last event at or before a pinned time comes
  // into view.
  const eventRows = [];
  function followTable(t) {
    let index = -1;
    for (let i = 0; i < data.events.length && data.events[i].ms <= t; i++) index = i;
    if (index >= 0) scrollToRow(eventRows[index]);
  }
  function scrollToRow(row) {
    const scroller = document.getElementById("events-scroll");
    const top = row.offsetTop - scroller.querySelector("thead").offsetHeight;
    if (top < scroller.scrollTop || top + 2 * row.offsetHeight > scroller.scrollTop + scroller.clientHeight) {
      scroller.scrollTop = Math.max(0, top - scroller.clientHeight / 3);
    }
  }

  function whyText(index) {
    const event = data.events[index];
    const verdict = triggerVerdicts.get(index);
    return { rule: event.rule ? `rule ${event.rule}` : "", why: event.why || "", verdict: verdict ? `against the labels: ${verdict}` : "" };
  }

  function selectEvent(index, { zoom = true } = {}) {
    if (index < 0 || index >= data.events.length) return;
    selectedEvent = index;
    const event = data.events[index];
    for (const other of document.querySelectorAll("#events-table tr.current")) other.classList.remove("current");
    const row = eventRows[index];
    row.classList.add("current");
    row.nextSibling.classList.add("current");
    const { rule, why, verdict } = whyText(index);
    document.getElementById("event-why").replaceChildren(
      element("b", {}, `${formatMs(event.ms)} ms · ${event.event}${event.region === undefined ? "" : " · " + regionNameOf(event)}`),
      element("div", { class: "rule" }, rule), element("div", { id: "event-why-text" }, why), element("div", {}, verdict));
    if (zoom) zoomTo(event.ms);
    pinnedFrame = nearestFrame(event.ms);
    shownFrame = -1;
    showFrame(pinnedFrame);
    scrollToRow(row);
    redrawAll();
  }

  function appendEventRows(from) {
    const body = document.querySelector("#events-table tbody");
    for (let index = from; index < data.events.length; index++) {
      const event = data.events[index];
      const row = element("tr", {
        "data-ns": event.t, "data-kind": event.event,
        "data-region": event.region === undefined ? "" : event.region,
        "data-frame": event.frameNumber === undefined ? "" : event.frameNumber,
      });
      const verdict = triggerVerdicts.get(index);
      const kindCell = element("td", {}, event.event);
      // Against the labels: a resumed gesture is fine, anything else but a hit is a fault.
      if (verdict === "resumed") kindCell.append(element("span", { class: "resumed" }, " ↻ resumed"));
      else if (verdict && verdict !== "hit") kindCell.append(element("span", { class: "verdict" }, ` ✕ ${verdict}`));
      row.append(element("td", {}, formatMs(event.ms)), kindCell, element("td", {}, regionNameOf(event)),
                 element("td", {}, event.frameNumber === undefined ? "" : String(event.frameNumber)));
      const why = element("tr", { class: "why-row", "data-why-of": index });
      why.append(element("td", { colspan: 4, title: event.rule ? `rule ${event.rule}` : "" }, event.why || ""));
      for (const node of [row, why]) node.addEventListener("click", () => selectEvent(index));
      eventRows.push(row);
      body.append(row, why);
    }
  }

  // A key's name that may wrap only between its words ("Enable·Hold·Suppression"), never inside one.
  function keyCell(key) {
    const cell = element("td", { class: "key" });
    key.replace(/^Algs\./, "").split(/(?=[A-Z.])/).forEach((word, i) => {
      if (i) cell.append(element("wbr"));
      cell.append(element("span", {}, word));
    });
    return cell;
  }

  // The defaults, each run's --set writes (the second run's as well when comparing) and the
  // recording's own writes.
  function buildSettings() {
    const body = document.querySelector("#settings-table tbody");
    const settings = data.settings || { defaults: [], overrides: [] };
    const second = data.compare && data.compare.overrides ? data.compare.overrides : null;
    if (second) {
      document.querySelector("#settings-table thead th:nth-child(3)").textContent = "--set, first run";
      document.querySelector("#settings-table thead th:nth-child(3)").after(element("th", {}, "second run"));
    }
    const keys = [...settings.defaults.map((d) => d.key)];
    for (const w of [...settings.overrides, ...(second || []), ...data.stateWrites]) {
      if (!keys.includes(w.key)) keys.push(w.key);
    }
    const valuesOf = (list, key) => list.filter((o) => o.key === key).map((o) => o.value).join(", ");
    for (const key of keys) {
      const fallback = settings.defaults.find((d) => d.key === key);
      const writes = data.stateWrites.filter((w) => w.key === key).map((w) => `${w.value} at ${formatMs(w.t)} ms`).join("; ");
      const row = element("tr", { "data-key": key });
      const values = fallback ? fallback.value.split(" ") : ["–"];
      const shown = values.length > 1 ? `${values.length} values, ${Math.min(...values)} to ${Math.max(...values)}` : values[0];
      row.append(keyCell(key), element("td", { class: "value", title: values.join(" ") }, shown),
                 element("td", {}, valuesOf(settings.overrides, key)));
      if (second) row.append(element("td", { class: "second" }, valuesOf(second, key)));
      row.append(element("td", {}, writes));
      body.append(row);
    }
  }

  function buildSummary() {
    const s = data.summary;
    const list = document.getElementById("summary");
    const add = (name, key, value) => list.append(element("dt", {}, name), element("dd", { "data-key": key }, String(value)));
    add("source", "source", data.source);
    add("container version", "containerVersion", s.containerVersion);
    add("duration (ms)", "durationMs", (s.durationNs / 1e6).toFixed(3));
    add("frames", "frames", s.frames);
    add("state frames", "stateFrames", s.stateFrames);
    add("input reports", "inputReportFrames", s.inputReportFrames);
    add("images", "imageFrames", s.imageFrames);
    add("firmware events", "firmwareEventFrames", s.firmwareEventFrames);
    add("other reports", "otherReportFrames", s.otherReportFrames);
    add("metadata frames", "metadataFrames", s.metadataFrames);
    for (const [key, count] of Object.entries(s.metadataKeys)) add(`· ${key}`, `metadata:${key}`, count);
    add("frame-number gaps", "gaps", s.gaps.length);
    add("resets", "resets", s.resets);
    // A compared second run's results follow each of the first run's, marked "second run".
    const second = secondRun();
    const both = (name, key, valueOf) => {
      add(name, key, valueOf(data));
      if (second) add(`${name} · second run`, `second:${key}`, valueOf(second));
    };
    const outcomes = (run) => {
      const counts = {};
      for (const label of run.labels || []) counts[label.outcome] = (counts[label.outcome] || 0) + 1;
      return Object.entries(counts).map(([outcome, n]) => `${outcome} ${n}`).join(", ") || "none";
    };
    both("gesture events", "events", (run) => run.events.length);
    if (data.labels) both("labels", "labels", outcomes);
    const groups = Object.keys((data.finalStats || {}).EventStats || {});
    for (const group of groups) {
      both(`${group.toLowerCase()}`, `EventStats:${group}`, (run) => {
        const counters = ((run.finalStats || {}).EventStats || {})[group] || {};
        const nonZero = Object.entries(counters).filter(([, n]) => n !== 0).map(([name, n]) => `${name} ${n}`);
        return nonZero.join(", ") || "none";
      });
    }
    for (const name of Object.keys((data.finalStats || {}).DebugInfo || {})) {
      both(name, `DebugInfo:${name}`, (run) => ((run.finalStats || {}).DebugInfo || {})[name]);
    }
  }

  function buildGlossary() {
    const list = document.getElementById("glossary-list");
    for (const [name, meaning] of GLOSSARY) list.append(element("dt", {}, name), element("dd", {}, meaning));
  }

  // The view as one picture: each chart's plot, headed by its title.
  function exportPNG() {
    const shown = charts.filter((chart) => chart.zeltoContainer.offsetParent !== null);
    const width = Math.max(...shown.map((chart) => chart.zeltoPlotCanvas().width));
    const scale = window.devicePixelRatio || 1;
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = shown.reduce((sum, chart) => sum + chart.zeltoPlotCanvas().height + 24 * scale, 0);
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    let y = 0;
    shown.forEach((chart) => {
      context.fillStyle = "#222";
      context.font = `${14 * scale}px system-ui, sans-serif`;
      context.fillText(chartTitles.get(chart), 4 * scale, y + 17 * scale);
      y += 24 * scale;
      context.drawImage(chart.zeltoPlotCanvas(), 0, y);
      y += chart.zeltoPlotCanvas().height;
    });
    return canvas.toDataURL("image/png");
  }
  const chartTitles = new Map();  // chart → the heading above it
  document.getElementById("export-png").addEventListener("click", () => {
    const link = element("a", { href: exportPNG(), download: `${data.source.replace(/\.[^.]*$/, "")}-view.png` });
    document.body.append(link);
    link.click();
    link.remove();
  });

  // Live (a page served by run or demo --serve): the server streams batches of frames with the
  // feed's explanations, and the plug-in's events as they are dispatched (LiveFeed.cpp). The view
  // follows the last 30 seconds unless "follow" is unticked.
  const liveStats = { dropped: 0, droppedReports: 0 };
  function followLive() {
    const windowMs = 30000;
    const status = document.getElementById("live-status");
    const follow = element("input", { type: "checkbox", id: "live-follow" });
    follow.checked = true;
    const followLabel = element("label", {}, "");
    followLabel.append(follow, " follow");
    status.before(followLabel);
    status.hidden = false;
    const pendingWhy = new Map();  // "frame:kind" → the feed's explanation, until the event arrives
    const showStatus = (text) => {
      const behind = liveStats.dropped ? ` · the browser fell behind: ${liveStats.dropped} updates dropped` : "";
      const lost = liveStats.droppedReports ? ` · ${liveStats.droppedReports} reports not traced (the feed fell behind)` : "";
      status.textContent = `${text} · ${frameCount()} frames shown · ${data.events.length} events${behind}${lost}`;
      status.classList.toggle("warning", Boolean(behind || lost));
    };
    const attachWhy = (index, explained) => {
      const event = data.events[index];
      event.rule = explained.rule;
      event.why = explained.why;
      const cell = document.querySelector(`tr[data-why-of="${index}"] td`);
      cell.textContent = explained.why;
      cell.title = `rule ${explained.rule}`;
    };
    let refreshPending = false;
    const refresh = () => {
      refreshPending = false;
      const last = frameCount() ? frames.t[frameCount() - 1] : 0;
      const cut = indexAt(frames.t, last - windowMs);
      if (cut > 0) for (const column of Object.values(frames)) column.splice(0, cut);
      derive();
      if (!follow.checked) return;
      fullRange = [Math.max(frameCount() ? frames.t[0] : 0, last - windowMs), Math.max(last, 1)];
      syncing = true;  // every chart moves to the same range here
      for (const chart of charts) {
        const trace = chart.zeltoContainer.id === "trace-chart";
        chart.zeltoRefresh(fullRange, trace ? { valueRange: typicalRange(traceValueColumns()) } : {});
      }
      syncing = false;
      pinnedFrame = frameCount() - 1;
      shownFrame = -1;
      showFrame(pinnedFrame);
      showStatus("live");
    };
    const scheduleRefresh = () => {
      if (refreshPending) return;
      refreshPending = true;
      setTimeout(refresh, 200);
    };

    const source = new EventSource("events");
    source.addEventListener("open", () => showStatus("live"));
    source.addEventListener("error", () => showStatus("disconnected (the command ended?)"));
    source.addEventListener("frames", (message) => {
      const batch = JSON.parse(message.data);
      for (const [key, column] of Object.entries(batch.frames)) for (const value of column) frames[key].push(value);
      for (const parameters of batch.parameters) data.parameters.push(parameters);
      for (const explained of batch.events) {
        const key = `${explained.frameNumber}:${explained.event}`;
        const index = data.events.findIndex((e) => `${e.frameNumber}:${e.event}` === key && !e.why);
        if (index >= 0) attachWhy(index, explained); else pendingWhy.set(key, explained);
      }
      scheduleRefresh();
    });
    source.addEventListener("event", (message) => {
      const event = JSON.parse(message.data);
      data.events.push(event);
      appendEventRows(data.events.length - 1);
      const key = `${event.frameNumber}:${event.event}`;
      if (pendingWhy.has(key)) {
        attachWhy(data.events.length - 1, pendingWhy.get(key));
        pendingWhy.delete(key);
      }
      scheduleRefresh();
    });
    source.addEventListener("dropped", (message) => {
      liveStats.dropped += JSON.parse(message.data).messages;
      showStatus("live");
    });
    source.addEventListener("status", (message) => {
      liveStats.droppedReports = JSON.parse(message.data).droppedReports;
      showStatus("live");
    });
  }

  // A second run beside the first (inspect --compare-set, or two recordings): both runs' events on
  // one track, the differences diff lists (RunComparison.cpp) marked and listed, each a jump.
  function compareView() {
    const compare = data.compare;
    if (!compare) return;
    document.getElementById("compare-section").hidden = false;
    document.getElementById("compare-title").textContent = `(${compare.title})`;
    const ROW_FIRST = 0.7, ROW_SECOND = 0.3;
    const drawTicks = (context, g, area, events, row) => {
      for (const event of events) {
        const x = g.toDomXCoord(event.ms), y = g.toDomYCoord(row);
        context.strokeStyle = EVENT_COLOURS[event.event] || "#333";
        context.beginPath();
        context.moveTo(x, y - 8);
        context.lineTo(x, y + 8);
        context.stroke();
      }
    };
    makeChart("compare-chart", () => frames.t.length ? [[frames.t[0], null], [frames.t[frames.t.length - 1], null]] : [],
              ["t", "runs"], {
      valueRange: [0, 1], legend: "never", xlabel: "",
      axes: { x: { drawAxis: false }, y: { drawAxis: true, ticker: () =>
        [{ v: ROW_FIRST, label: "first" }, { v: ROW_SECOND, label: "second" }] } },
    }, (context, area, g) => {
      context.save();
      context.lineWidth = 2;
      drawTicks(context, g, area, data.events, ROW_FIRST);
      drawTicks(context, g, area, compare.events, ROW_SECOND);
      context.strokeStyle = context.fillStyle = "#b71c1c";
      for (const d of compare.differences) {
        const at = (t, row) => [g.toDomXCoord(t), g.toDomYCoord(row)];
        context.beginPath();
        if (d.change === "moved") {
          const [x0, y0] = at(d.before, ROW_FIRST), [x1, y1] = at(d.after, ROW_SECOND);
          context.moveTo(x0, y0 + 8);
          context.lineTo(x1, y1 - 8);
        } else {
          const [x, y] = d.change === "appeared" ? at(d.after, ROW_SECOND) : at(d.before, ROW_FIRST);
          context.arc(x, y, 9, 0, 2 * Math.PI);
        }
        context.stroke();
      }
      if (compare.divergence) {
        const x = g.toDomXCoord(compare.divergence.t);
        context.setLineDash([4, 3]);
        context.beginPath();
        context.moveTo(x, area.y);
        context.lineTo(x, area.y + area.h);
        context.stroke();
        context.fillText("state differs from here", x + 3, area.y + 10);
      }
      context.restore();
    });

    const list = document.getElementById("compare-list");
    const jump = (t, change) => {
      const index = data.events.findIndex((e) => change && change.before !== null && e.ms === change.before && e.event === change.kind);
      if (index >= 0) selectEvent(index);
      else { zoomTo(t); pinFrame(nearestFrame(t)); }
    };
    for (const d of compare.differences) {
      const text = `at ${d.at} ${d.change} ${d.kind} ${d.regionName}${d.change === "moved" ? `, to ${d.to} (${d.shift})` : ""}`;
      const item = element("li", { class: "difference", "data-change": d.change }, text);
      item.addEventListener("click", () => jump(d.t, d));
      list.append(item);
    }
    if (!compare.differences.length) list.append(element("li", {}, "The events are the same."));
    const divergence = compare.divergence;
    const state = element("li", { id: "compare-divergence" }, divergence
      ? `The algorithm's state first differs after frame ${divergence.frame} (at ${divergence.at})`
      : "The algorithm's state is the same after every frame.");
    if (divergence) state.addEventListener("click", () => jump(divergence.t));
    list.append(state);
  }

  derive();
  fullRange = computeFullRange();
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
  showFrame(pinnedFrame);

  const elapsed = performance.now() - started;
  document.body.dataset.renderMs = elapsed.toFixed(0);
  document.body.dataset.ready = "true";
  document.getElementById("footer").textContent =
    `${frameCount()} image frames · ${data.events.length} events · drawn in ${elapsed.toFixed(0)} ms`;
  if (data.live) followLive();
  // For a script that drives the page (the browser tests, a person at the console): the data as
  // drawn, the charts, and the page's own moves.
  window.zeltoInspect = { data, charts, zoomTo, exportPNG };
})();
