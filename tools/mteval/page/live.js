// The live page: reads the store's JSON every few seconds and writes it into the page. Every
// value comes from messages and journals, so it only ever becomes text (textContent), never
// markup.
"use strict";

(function () {
  const REFRESH_MS = 3000;
  const STATES = ["sent", "acknowledged", "rejected", "delivered", "aborted"];
  const UNRESOLVED = ["pending", "ambiguous"];

  const byId = (id) => document.getElementById(id);
  const view = { search: "", overdue: "30m", history: "" };

  // A cell of `value`: a text, or {text, title} for a shortened one whose whole is its title.
  function cell(row, value) {
    const td = document.createElement("td");
    const whole = value !== null && typeof value === "object";
    const text = whole ? value.text : value;
    td.textContent = text === undefined || text === null ? "" : String(text);
    if (whole) td.title = value.title;
    row.appendChild(td);
    return td;
  }

  // A value of the store's JSON as one line of text: an object as NAME=VALUE pairs, a list
  // joined by commas.
  function describe(value) {
    if (value === undefined || value === null) return "";
    if (Array.isArray(value)) return value.map(describe).join(", ");
    if (typeof value === "object") {
      return Object.keys(value).map((key) => key + "=" + describe(value[key])).join(" ");
    }
    return String(value);
  }

  // What a pending reply waits for: "MIR=... with TFDCODE IS NULL and ISSUER=...".
  function waitsFor(wait) {
    if (!wait) return "";
    const conditions = Object.keys(wait.conditions || {}).map((name) =>
      name.endsWith(" IS NULL") ? name : name + "=" + wait.conditions[name]);
    return wait.token + "=" + wait.id + (conditions.length ? " with " + conditions.join(" and ") : "");
  }

  // The network's error code or abort reason, with its text where the table has one.
  function reason(original) {
    const found = original.error || original.abort_reason;
    if (!found) return "";
    return found.text ? found.code + " " + found.text : found.code;
  }

  function fill(tableId, items, columns, path) {
    const table = byId(tableId);
    const note = table.nextElementSibling;
    if (note && note.classList.contains("more")) {
      note.hidden = !cut.has(path);
      note.textContent = "the first " + items.length + " shown";
    }
    const body = table.tBodies[0];
    const rows = items.map((item) => {
      const row = document.createElement("tr");
      columns.forEach((column) => cell(row, column(item)));
      return row;
    });
    body.replaceChildren(...rows);
    return rows;
  }

  // The answers that listed only the first page, by path, for the lists' notes.
  const cut = new Set();

  async function getJson(path) {
    const response = await fetch(path, { cache: "no-store", credentials: "same-origin" });
    if (response.headers.get("Link")) cut.add(path); else cut.delete(path);
    if (!response.ok) {
      let reason = response.status + " " + response.statusText;
      try {
        reason = (await response.json()).error || reason;
      } catch (ignored) {
        // the status says it
      }
      throw new Error(reason);
    }
    return response.json();
  }

  function drawChart(counts) {
    const names = STATES.concat(UNRESOLVED);
    const most = Math.max(1, ...names.map((name) => counts[name] || 0));
    const ns = "http://www.w3.org/2000/svg";
    const step = 84;
    const width = step * names.length;
    const svg = document.createElementNS(ns, "svg");
    svg.setAttribute("viewBox", "0 0 " + width + " 160");
    svg.setAttribute("role", "img");
    names.forEach((name, index) => {
      const value = counts[name] || 0;
      const height = Math.round((value / most) * 110);
      const bar = document.createElementNS(ns, "rect");
      bar.setAttribute("x", String(index * step + 12));
      bar.setAttribute("y", String(125 - height));
      bar.setAttribute("width", String(step - 24));
      if (UNRESOLVED.includes(name)) bar.classList.add("unresolved");
      bar.setAttribute("height", String(height));
      bar.dataset.state = name;
      svg.appendChild(bar);
      const label = document.createElementNS(ns, "text");
      label.setAttribute("x", String(index * step + step / 2));
      label.setAttribute("y", "142");
      label.setAttribute("text-anchor", "middle");
      label.textContent = name;
      svg.appendChild(label);
      const number = document.createElementNS(ns, "text");
      number.setAttribute("x", String(index * step + step / 2));
      number.setAttribute("y", String(120 - height));
      number.setAttribute("text-anchor", "middle");
      number.textContent = String(value);
      svg.appendChild(number);
    });
    byId("chart").replaceChildren(svg);
  }

  function showSummary(summary) {
    const counts = Object.assign({}, summary.originals || {});
    UNRESOLVED.forEach((name) => (counts[name] = summary[name] || 0));
    document.querySelectorAll("[data-count]").forEach((node) => {
      node.textContent = String(counts[node.dataset.count] || 0);
    });
    drawChart(counts);
  }

  function showHistory(mqid, applications) {
    byId("history-mqid").textContent = mqid;
    byId("history-title").hidden = false;
    byId("history-list").hidden = false;
    fill("history-list", applications, [
      (a) => ({ text: (a.journal ? a.journal.split("/").pop() + ":" : "") +
                      (a.event === null ? "" : a.event),
                title: (a.journal || "") + ":" + a.event }),
      (a) => a.file,
      (a) => a.outcome + (a.reply_event ? " (the reply of line " + a.reply_event + ")" : ""),
      (a) => a.at, (a) => describe(a.fields)]);
  }

  function showSearch(originals) {
    const rows = fill("search-list", originals, [
      (o) => o.mqid, (o) => o.trn, (o) => o.mir, (o) => o.state]);
    rows.forEach((row, index) => {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = "history";
      button.addEventListener("click", () => {
        view.history = originals[index].mqid;
        remember();
        refresh();
      });
      cell(row, "").appendChild(button);
    });
  }

  function query(parameters) {
    return new URLSearchParams(parameters).toString();
  }

  // Each part of the page is read on its own, so that one that fails leaves the others live.
  const parts = [
    async () => showSummary(await getJson("/api/summary")),
    async () => {
      const path = "/api/originals?" + query({ overdue: view.overdue });
      fill("overdue-list", await getJson(path),
           [(o) => o.mqid, (o) => o.trn, (o) => o.issuer, (o) => o.sent_at], path);
    },
    async () => {
      const path = "/api/originals?" + query({ state: "rejected,aborted" });
      fill("failed-list", await getJson(path),
           [(o) => o.mqid, (o) => o.trn, (o) => o.state, reason], path);
    },
    async () => {
      const unresolved = await getJson("/api/unresolved");
      fill("pending-list", unresolved.filter((r) => r.outcome === "pending"),
           [(r) => r.file, (r) => r.received_at, (r) => waitsFor(r.waits_for)]);
      fill("ambiguous-list", unresolved.filter((r) => r.outcome === "ambiguous"),
           [(r) => r.file, (r) => r.received_at, (r) => describe(r.candidates)]);
    },
    async () => {
      if (!view.search) return byId("search-list").tBodies[0].replaceChildren();
      return showSearch(await getJson("/api/originals?" + query({ search: view.search })));
    },
    async () => {
      if (!view.history) return undefined;
      return showHistory(view.history,
                         await getJson("/api/history/" + encodeURIComponent(view.history)));
    }];

  async function refresh() {
    const results = await Promise.allSettled(parts.map((part) => part()));
    const failure = results.find((result) => result.status === "rejected");
    const status = byId("refreshed");
    status.textContent = failure ? "cannot read the store: " + failure.reason.message
                                 : "updated " + new Date().toLocaleTimeString();
    status.classList.toggle("failed", Boolean(failure));
  }

  // Refreshes, then again a while after: a slow store never piles requests up.
  async function keepRefreshing() {
    await refresh();
    setTimeout(keepRefreshing, REFRESH_MS);
  }

  // What the operator chose lives in the address's fragment, so that a reload keeps it too.
  function remember() {
    const parameters = {};
    if (view.search) parameters.q = view.search;
    if (view.overdue !== "30m") parameters.overdue = view.overdue;
    if (view.history) parameters.history = view.history;
    history.replaceState(null, "", "#" + query(parameters));
  }

  function recall() {
    const parameters = new URLSearchParams(location.hash.slice(1));
    view.search = parameters.get("q") || "";
    view.overdue = parameters.get("overdue") || "30m";
    view.history = parameters.get("history") || "";
    byId("search").value = view.search;
    byId("overdue").value = view.overdue;
  }

  document.addEventListener("DOMContentLoaded", () => {
    recall();
    byId("search-form").addEventListener("submit", (event) => {
      event.preventDefault();
      view.search = byId("search").value.trim();
      view.history = "";
      byId("history-title").hidden = true;
      byId("history-list").hidden = true;
      remember();
      refresh();
    });
    byId("overdue").addEventListener("change", () => {
      view.overdue = byId("overdue").value.trim() || "30m";
      remember();
      refresh();
    });
    keepRefreshing();
  });
})();
