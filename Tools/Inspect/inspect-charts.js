// The charts on one shared time axis (dygraphs): what each draws over its plot (markers, bands,
// levels, values beyond the axis), the reduced rows a long recording is drawn from, and the picture
// of the whole view.
"use strict";

(() => {
  const { data, frames, frameCount, REGION_NAMES, REGION_COLOURS, STATES, STATE_COLOURS, OUTCOME_COLOURS,
    ACCEL_COLOURS, NOISE_LEVEL, GLOSSARY, element, formatMs, formatValue, channelColours, indexAt,
    nearestFrame, derived, view, secondRun, isFault } = Inspect;

  // Where a text of this width starts beside a line at x: to its right, or to its left where the
  // plot ends sooner, never past the plot's left edge.
  function besideLine(x, width, area, gap = 0) {
    return x + gap + width <= area.x + area.w ? x + gap : Math.max(area.x, x - gap - width);
  }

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
    for (const marker of derived.markers) {
      if (marker.t < left || marker.t > right) continue;
      const x = Math.round(chart.toDomXCoord(marker.t)) + 0.5;
      const selected = marker.event !== undefined && marker.event === view.selectedEvent;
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
    if (view.pinnedFrame >= 0 && view.pinnedFrame < frameCount()) {
      const x = Math.round(chart.toDomXCoord(frames.t[view.pinnedFrame])) + 0.5;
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
    if (steps.length) steps[0].t = Math.min(steps[0].t, view.fullRange[0]);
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
  function synchronise(source) {
    if (view.syncing) return;
    view.syncing = true;
    const range = source.xAxisRange();
    for (const chart of charts) if (chart !== source) chart.updateOptions({ dateWindow: range });
    view.syncing = false;
  }
  function redrawAll() {
    for (const chart of charts) chart.updateOptions({});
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
    let shownRange = view.fullRange.slice();
    const refreshRows = (g) => {
      const range = g.xAxisRange();
      if (range[0] === shownRange[0] && range[1] === shownRange[1]) return;
      shownRange = range.slice();
      setTimeout(() => g.updateOptions({ file: rowsForView(rows, shownRange, pixels) }), 0);
    };
    // One left gutter for every chart, so that their time axes line up.
    const axes = options.axes || {};
    const chart = new Dygraph(container, rowsForView(rows, view.fullRange, pixels), {
      labels,
      dateWindow: view.fullRange.slice(),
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
      highlightCallback: (event, t) => Inspect.showFrame(nearestFrame(t)),
      unhighlightCallback: () => { Inspect.showFrame(view.pinnedFrame); hideTooltip(); },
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
    for (const marker of derived.markers) {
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
    if (marker) Inspect.selectEvent(marker.event, { zoom: false });
    else Inspect.pinFrame(nearestFrame(chart.toDataXCoord(x)));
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
        drawLevel(context, area, g, [{ t: view.fullRange[0], value: NOISE_LEVEL }], "#888", "noise level");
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
      for (const run of derived.regionRuns) {
        if (!run.value) continue;
        const y = g.toDomYCoord(run.value + 0.4), bottom = g.toDomYCoord(run.value - 0.4);
        drawBands(context, area, g, [run], () => REGION_COLOURS[run.value] || "#999", () => REGION_NAMES[run.value], y, bottom - y);
      }
      drawMarkers(context, area, g, false);
    });
  }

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

  function traceChart() {
    view.traceValueColumns = () => [frames.touchScore, frames.frameScore, frames.sd, frames.tsd];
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
      valueRange: typicalRange(view.traceValueColumns()),
    }, (context, area, g) => {
      drawBands(context, area, g, derived.stateRuns, (run) => STATE_COLOURS[run.value] || "rgba(0, 0, 0, 0.08)", (run) => run.value);
      drawLevel(context, area, g, parameterSteps("holdScoreThreshold"), "#1f4e9e", "hold: touch score ≥");
      drawLevel(context, area, g, [{ t: view.fullRange[0], value: 0 }], "#b07d00", "tap: tap score ≥", { labelOffset: 170 });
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
    for (const touch of derived.touchStarts) {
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

  function zoomTo(t) {
    const half = Math.max(250, (view.fullRange[1] - view.fullRange[0]) / 40);
    view.syncing = true;
    for (const chart of charts) chart.updateOptions({ dateWindow: [t - half, t + half] });
    view.syncing = false;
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

  Object.assign(Inspect, { besideLine, drawMarkers, drawBands, drawLevel, parameterSteps, drawOutOfRange,
    seriesIndexOf, charts, synchronise, redrawAll, envelope, rowAt, rowsForView, makeChart, addToggles,
    addLegend, markerNear, pointerX, clickAt, tooltip, hoverAt, hideTooltip, channelsChart, regionChart,
    labelsChart, typicalRange, traceChart, drawHoldTimes, virtualChart, accelerometerChart, zoomTo,
    exportPNG, chartTitles });
})();
