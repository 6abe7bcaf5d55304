// The live page: what the server streams, appended as it comes.
"use strict";

(() => {
  const { data, frames, frameCount, element, indexAt, view, derive, charts, typicalRange, showFrame,
    appendEventRows } = Inspect;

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
      view.fullRange = [Math.max(frameCount() ? frames.t[0] : 0, last - windowMs), Math.max(last, 1)];
      view.syncing = true;  // every chart moves to the same range here
      for (const chart of charts) {
        const trace = chart.zeltoContainer.id === "trace-chart";
        chart.zeltoRefresh(view.fullRange, trace ? { valueRange: typicalRange(view.traceValueColumns()) } : {});
      }
      view.syncing = false;
      view.pinnedFrame = frameCount() - 1;
      view.shownFrame = -1;
      showFrame(view.pinnedFrame);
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

  Object.assign(Inspect, { liveStats, followLive });
})();
