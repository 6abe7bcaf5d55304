// The events table with why each event happened, the settings in force, the summary and the
// glossary.
"use strict";

(() => {
  const { data, frames, GLOSSARY, element, formatMs, regionNameOf, nearestFrame, derived, view, secondRun,
    charts, redrawAll, zoomTo, showFrame } = Inspect;

  function pinFrame(index) {
    view.pinnedFrame = index;
    view.shownFrame = -1;
    showFrame(index);
    followTable(index >= 0 ? frames.t[index] : 0);
    redrawAll();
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
    const verdict = derived.triggerVerdicts.get(index);
    return { rule: event.rule ? `rule ${event.rule}` : "", why: event.why || "", verdict: verdict ? `against the labels: ${verdict}` : "" };
  }

  function selectEvent(index, { zoom = true } = {}) {
    if (index < 0 || index >= data.events.length) return;
    view.selectedEvent = index;
    const event = data.events[index];
    for (const other of document.querySelectorAll("#events-table tr.current")) other.classList.remove("current");
    const row = eventRows[index];
    row.classList.add("current");
    row.nextSibling.classList.add("current");
    const { rule, why, verdict } = whyText(index);
    document.getElementById("event-why").replaceChildren(
      element("b", {},
              `${formatMs(event.ms)} ms · ${event.event}${event.region === undefined ? "" : " · " + regionNameOf(event)}`),
      element("div", { class: "rule" }, rule), element("div", { id: "event-why-text" }, why), element("div", {}, verdict));
    if (zoom) zoomTo(event.ms);
    view.pinnedFrame = nearestFrame(event.ms);
    view.shownFrame = -1;
    showFrame(view.pinnedFrame);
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
      const verdict = derived.triggerVerdicts.get(index);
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

  Object.assign(Inspect, { pinFrame, eventRows, followTable, scrollToRow, whyText, selectEvent,
    appendEventRows, keyCell, buildSettings, buildSummary, buildGlossary });
})();
