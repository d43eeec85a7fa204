// The station's dashboard: follows /events (the run events, one JSON object a message) and
// shows /api/state, read again after each (re)connection and, at most four times a second,
// after events. Every text from the station is put in with textContent, never as markup.
"use strict";

const kStateLabels = {
  "idle": "— idle",
  "found": "● found",
  "working": "⟳ updating",
  "done": "✔ done",
  "failed": "✖ failed",
  "refused": "⊘ refused",
  "left-alone": "＝ left alone",
};

let source = null;
let fetchPending = false;
let fetchAgain = false;
const tiles = new Map();  // location -> element

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function setLink(state, text) {
  const link = document.getElementById("link");
  link.dataset.link = state;
  link.textContent = text;
}

function joined(parts) {
  return parts.filter((part) => part !== null && part !== undefined && part !== "").join(" · ");
}

function tileBody(tile) {
  const body = [];
  body.push(element("h2", "where", tile.location));
  let label = kStateLabels[tile.state] || tile.state;
  if (tile.state === "working" && tile.stage) label = "⟳ " + tile.stage;
  body.push(element("p", "state", label));
  const who = joined([tile.model ? "model " + tile.model : null,
                      tile.serial ? "serial " + tile.serial : null]);
  if (who) body.push(element("p", "line", who));
  if (tile.state === "found" || tile.state === "working") {
    const releases = joined([tile.release ? "release " + tile.release : null,
                             tile.image_release ? "image " + tile.image_release : null]);
    if (releases) body.push(element("p", "line", releases));
    if (tile.stage) {
      const bar = element("div", "bar");
      bar.setAttribute("role", "progressbar");
      bar.setAttribute("aria-valuenow", String(tile.percent));
      const fill = element("div");
      fill.style.width = Math.max(0, Math.min(100, tile.percent)) + "%";
      bar.appendChild(fill);
      body.push(bar);
      body.push(element("p", "percent", tile.percent + " %  (" + tile.done + "/" + tile.total + ")"));
    }
    if (tile.text) body.push(element("p", "line", tile.text));
  } else if (tile.state === "done") {
    body.push(element("p", "line", joined([
        tile.release_after ? "release " + tile.release_after : tile.text,
        tile.seconds !== null ? tile.seconds.toFixed(1) + " s" : null])));
    if (tile.release_after) body.push(element("p", "line", tile.text));
  } else {
    if (tile.text) body.push(element("p", "line", tile.text));
    if (tile.what_to_do) body.push(element("p", "hint", tile.what_to_do));
  }
  return body;
}

function renderTiles(list) {
  const main = document.getElementById("tiles");
  document.getElementById("no-tiles").hidden = list.length > 0;
  for (const tile of list) {
    let node = tiles.get(tile.location);
    if (!node) {
      node = element("article", "tile");
      node.dataset.location = tile.location;
      tiles.set(tile.location, node);
    }
    node.dataset.state = tile.state;
    node.dataset.name = tile.name || "";
    node.replaceChildren(...tileBody(tile));
    main.appendChild(node);  // in the state's order
  }
  if (list.length > 0 && !document.body.dataset.firstTileMs)
    document.body.dataset.firstTileMs = String(Math.round(performance.now()));
}

function renderHistory(records) {
  const rows = [];
  for (const record of records.slice().reverse()) {
    const row = element("tr");
    row.appendChild(element("td", null, record.time));
    row.appendChild(element("td", null, record.location));
    row.appendChild(element("td", null, record.serial || "—"));
    row.appendChild(element("td", null, (record.release_before || "—") + " → " + (record.release_after || "—")));
    row.appendChild(element("td", null, joined([record.name, record.text])));
    rows.push(row);
  }
  document.getElementById("history").replaceChildren(...rows);
}

function render(state) {
  document.getElementById("count-updated").textContent = state.counts.updated;
  document.getElementById("count-failed").textContent = state.counts.failed;
  document.getElementById("count-refused").textContent = state.counts.refused;
  document.getElementById("count-left-alone").textContent = state.counts.left_alone;
  renderTiles(state.tiles);
  renderHistory(state.history);
  document.body.dataset.sequence = String(state.sequence);
  if (state.ended) setLink("ended", "station ended");
}

function fetchState() {
  if (fetchPending) {
    fetchAgain = true;
    return;
  }
  fetchPending = true;
  fetch("/api/state", {cache: "no-store"})
      .then((response) => response.json())
      .then(render)
      .catch(() => {})
      .finally(() => {
        // At most four reads a second, the last events always shown.
        setTimeout(() => {
          fetchPending = false;
          if (fetchAgain) {
            fetchAgain = false;
            fetchState();
          }
        }, 250);
      });
}

function connect() {
  source = new EventSource("/events");
  source.onopen = () => {
    setLink("live", "live");
    fetchState();
  };
  source.onmessage = (message) => {
    let event = null;
    try {
      event = JSON.parse(message.data);
    } catch (error) {
      return;
    }
    fetchState();
    if (event.event === "finished") setLink("ended", "station ended");
  };
  source.onerror = () => {
    if (document.getElementById("link").dataset.link !== "ended")
      setLink("lost", "reconnecting…");
    // A refused stream (too many clients) is not retried by the browser itself.
    if (source.readyState === EventSource.CLOSED) {
      source = null;
      setTimeout(connect, 3000);
    }
  };
}

fetchState();
connect();
