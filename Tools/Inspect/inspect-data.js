// The data the tool embeds in the page (InspectTrace.cpp for its shape), the names and colours the
// page draws with, and what the page derives from the data and shows at a time.
"use strict";

const Inspect = window.zeltoInspect = {};  // the page's parts, for each other and for scripts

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
  const derived = { markers: [], stateRuns: [], regionRuns: [], touchStarts: [], triggerVerdicts: new Map() };
  // What the view shows: the frame pinned and the event selected, the whole time range, the
  // frame the sensor view shows, and the trace chart's bounded series.
  const view = {
    pinnedFrame: frameCount() ? 0 : -1, selectedEvent: -1, syncing: false, fullRange: [0, 1], shownFrame: -1,
    traceValueColumns: () => [],
  };
  function derive() {
    derived.triggerVerdicts = new Map((data.triggers || []).map((trigger) => [trigger.event, trigger.verdict]));
    derived.markers = [];
    data.events.forEach((event, index) => {
      if (event.event === "firmware-reset") return;  // drawn from the firmware events below
      const label = event.region ? `${event.event} · ${regionNameOf(event)}` : event.event;
      derived.markers.push({ t: event.ms, label, colour: EVENT_COLOURS[event.event] || "#333", event: index });
    });
    for (const write of data.stateWrites) derived.markers.push({ t: write.t, label: `${write.key} = ${write.value}`, colour: "#555", dashed: true });
    for (const fw of data.firmwareEvents) {
      const index = data.events.findIndex((event) =>
        event.event === "firmware-reset" && Math.abs(event.ms - fw.t) < 1e-6);
      derived.markers.push({ t: fw.t, label: fw.event === 0 ? "firmware-reset" : `firmware event ${fw.event}`,
                     colour: EVENT_COLOURS["firmware-reset"], event: index >= 0 ? index : undefined });
    }
    for (const gap of data.gaps) {
      derived.markers.push({ t: gap.t, label: `gap ${gap.previousFrameNumber} → ${gap.frameNumber}`, colour: "#b71c1c", dashed: true });
    }
    derived.markers.sort((a, b) => a.t - b.t);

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
    derived.stateRuns = runsOf((i) => stateName(frames.label[i])).filter((run) => run.value);
    derived.regionRuns = runsOf((i) => frames.region[i]);
    // Each touch's start with the hold time then in force, and where the touch ended.
    derived.touchStarts = [];
    for (const run of runsOf((i) => stateName(frames.label[i]) === TOUCH_STARTS)) {
      if (!run.value) continue;
      const hold = parametersAt(run.start).holdTimeoutMs;
      let end = run.end;
      for (let i = indexAt(frames.t, run.end); i < frameCount(); i++) {
        const state = stateName(frames.label[i]);
        end = frames.t[i];
        if (!TOUCH_GOES_ON.includes(state)) break;
      }
      derived.touchStarts.push({ t: run.start, holdAt: run.start + hold, end, hold });
    }
  }

  function computeFullRange() {
    const times = [frames.t, data.accel.t, data.events.map((e) => e.ms), derived.markers.map((m) => m.t)].flat();
    if (!times.length) return [0, 1];
    let low = Infinity, high = -Infinity;
    for (const t of times) { low = Math.min(low, t); high = Math.max(high, t); }
    return high > low ? [low, high] : [low - 1, low + 1];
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

  Object.assign(Inspect, { started, data, frames, frameCount, REGION_NAMES, REGION_HUES, REGION_COLOURS,
    STATE_SHADES, STATES, STATE_COLOURS, TOUCH_STARTS, TOUCH_GOES_ON, EVENT_COLOURS, OUTCOME_COLOURS,
    ACCEL_COLOURS, NOISE_LEVEL, TAP, GLOSSARY, element, svgElement, stateName, formatMs, regionNameOf,
    formatValue, channelColours, indexAt, nearestFrame, parametersAt, derived, view, derive,
    computeFullRange, secondRun, isFault });
})();
