// The gateway's JSON API as the panel uses it: reads, writes with the
// access token, and the event stream. Same origin only.
import { text } from "./texts.js";

const BASE = "/api/v1";
const TOKEN_KEY = "corvane-token";

// A failed request; `message` is what the panel shows beside the control.
export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function failure(response) {
  let detail = "";
  try {
    const problem = await response.json();  // application/problem+json
    detail = problem.detail || problem.title || "";
  } catch {
    // no problem document: the status line says it
  }
  return new ApiError(response.status, detail || `${response.status} ${response.statusText}`);
}

async function send(method, path, body) {
  const headers = { Accept: "application/json" };
  const token = sessionStorage.getItem(TOKEN_KEY);
  if (token) headers.Authorization = `Bearer ${token}`;
  if (method !== "GET") headers["Content-Type"] = "application/json";
  let response;
  try {
    response = await fetch(BASE + path, {
      method, headers, body: body === undefined ? undefined : JSON.stringify(body),
      cache: "no-store", credentials: "omit",
    });
  } catch {
    throw new ApiError(0, text("noAnswer"));
  }
  if (!response.ok) throw await failure(response);
  return response.status === 204 ? null : response.json();
}

export const read = (path) => send("GET", path);

// One prompt at a time: writes that meet 401 together wait for the same answer.
let askingForToken = null;
let askToken = async () => null;

// `ask` shows the token prompt; it resolves to the token, or null when cancelled.
export function setTokenPrompt(ask) {
  askToken = ask;
}

async function tokenFromUser() {
  if (!askingForToken) {
    askingForToken = askToken().finally(() => { askingForToken = null; });
  }
  return askingForToken;
}

// A write; on 401 the user is asked for the token once, and it is kept for
// the tab. A refused token is forgotten, so that the next write asks again.
export async function write(method, path, body = {}) {
  try {
    return await send(method, path, body);
  } catch (error) {
    if (error.status !== 401) throw error;
    const hadToken = sessionStorage.getItem(TOKEN_KEY) !== null;
    sessionStorage.removeItem(TOKEN_KEY);
    if (hadToken) throw new ApiError(401, text("tokenRefused"));
    const token = await tokenFromUser();
    if (!token) throw new ApiError(401, text("tokenMissing"));
    sessionStorage.setItem(TOKEN_KEY, token);
    try {
      return await send(method, path, body);
    } catch (again) {
      if (again.status !== 401) throw again;
      sessionStorage.removeItem(TOKEN_KEY);
      throw new ApiError(401, text("tokenRefused"));
    }
  }
}

export const channelPath = (line, id, ch) => `/lines/${line}/modules/${id}/channels/${ch}`;
export const modulePath = (line, id) => `/lines/${line}/modules/${id}`;

// The event stream: `module` and `line` events, each a JSON object; the
// stream opens with the whole state. The browser reconnects by itself after
// a dropped connection, but gives up on an error answer (a 503 while the
// gateway starts): then it is opened again here.
export function subscribe({ onModule, onLine, onOpen, onError }, retryMs) {
  const json = (handler) => (event) => {
    try {
      handler(JSON.parse(event.data));
    } catch (error) {
      console.error("event", event.type, error);
    }
  };
  const open = () => {
    const events = new EventSource(BASE + "/events");
    events.addEventListener("module", json(onModule));
    events.addEventListener("line", json(onLine));
    events.addEventListener("open", onOpen);
    events.addEventListener("error", () => {
      onError();
      if (events.readyState === EventSource.CLOSED) setTimeout(open, retryMs);
    });
  };
  open();
}
