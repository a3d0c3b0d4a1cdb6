// The panel as a user finds it: by role and accessible name, in the
// English texts (the zh-CN test looks for the Chinese ones itself).

export const moduleName = (id, line) => `Module ${id} on line ${line}`;

export function moduleSection(page, id, line) {
  return page.getByRole("region", { name: moduleName(id, line), exact: true });
}

export function channelGroup(page, id, line, ch) {
  return moduleSection(page, id, line).getByRole("group", { name: `CH${ch}`, exact: true });
}

// The channel's controls, each by its label.
export function controls(page, id, line, ch) {
  const group = channelGroup(page, id, line, ch);
  return {
    group,
    intensity: group.getByRole("slider", { name: "Intensity", exact: true }),
    on: group.getByRole("switch", { name: "On", exact: true }),
    strobePulse: group.getByRole("button", { name: "Strobe pulse", exact: true }),
    mode: group.getByRole("combobox", { name: "Mode", exact: true }),
    current: group.getByRole("textbox", { name: "Current (mA)", exact: true }),
    delay: group.getByRole("textbox", { name: "Trigger delay (µs)", exact: true }),
    strobe: group.getByRole("textbox", { name: "Strobe time (µs)", exact: true }),
  };
}

// The line's state lamp text.
export function lineState(page, line) {
  return page.getByRole("region", { name: `Line ${line}`, exact: true })
    .locator(".line-facts").getByRole("status");
}

// The message the control points to with aria-describedby ("" when none).
export async function messageOf(control) {
  return control.evaluate((element) => {
    const id = element.getAttribute("aria-describedby");
    return (id && document.getElementById(id)?.textContent) || "";
  });
}

// Every module section has its values: the panel can be used.
export async function panelReady(page, moduleCount) {
  await page.waitForFunction((count) => {
    const sections = document.querySelectorAll("section.module");
    return sections.length === count && [...sections].every((s) => !s.hasAttribute("aria-busy"));
  }, moduleCount, { timeout: 30000 });
}
