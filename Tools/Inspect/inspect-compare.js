// A second run beside the first: its events and the differences diff lists.
"use strict";

(() => {
  const { data, frames, EVENT_COLOURS, element, nearestFrame, makeChart, zoomTo, pinFrame, selectEvent } = Inspect;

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
      const index = data.events.findIndex((e) =>
        change && change.before !== null && e.ms === change.before && e.event === change.kind);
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

  Object.assign(Inspect, { compareView });
})();
