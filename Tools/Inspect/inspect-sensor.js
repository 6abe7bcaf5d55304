// The sensor view: the channels at their places, and the frame shown or pinned, in figures.
"use strict";

(() => {
  const { data, frames, frameCount, REGION_NAMES, REGION_HUES, GLOSSARY, element, svgElement, formatMs,
    formatValue, channelColours, parametersAt, view } = Inspect;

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

  function showFrame(index) {
    if (index < 0 || index >= frameCount() || index === view.shownFrame) return;
    view.shownFrame = index;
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

  Object.assign(Inspect, { sensorCells, buildSensorView, shade, showFrame });
})();
