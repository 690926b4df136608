// Debian's chromium, headless, driven through puppeteer-core (which brings
// no browser of its own), with the playground page opened from disk.
import { mkdtempSync, rmSync, existsSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

export const CHROMIUM = process.env.MODE13_CHROMIUM || "/usr/bin/chromium";

// Why the browser tests cannot run here, or null when they can.
export function whyNot(page) {
  if (!existsSync(CHROMIUM)) return `${CHROMIUM} is missing (install the Debian package chromium)`;
  if (!existsSync(page)) {
    const leftOut = join(dirname(page), "left-out.txt");
    if (existsSync(leftOut)) return `${page} was left out: ${readFileSync(leftOut, "utf8").trim()}`;
    return `${page} was not built (the web build needs the Debian package emscripten)`;
  }
  return null;
}

export async function openPage(nodeModules, page) {
  const puppeteer = createRequire(resolve(nodeModules, "..", "package.json"))("puppeteer-core");
  const profile = mkdtempSync(join(tmpdir(), "mode13-chromium-"));
  const args = [
    "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root; an ordinary user keeps it.
  if (process.getuid() === 0) args.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args, protocolTimeout: 120000 });
  } catch (error) {
    // Where an ordinary user has neither user namespaces (a chroot, say)
    // nor the setuid sandbox of the package chromium-sandbox, chromium
    // will not start; the sandbox is never turned off for such a user.
    if (!String(error).includes("No usable sandbox")) throw error;
    rmSync(profile, { recursive: true, force: true });
    console.log("SKIP: chromium has no usable sandbox here for an ordinary user " +
                "(no user namespaces, and the Debian package chromium-sandbox is not installed)");
    process.exit(77);
  }
  const tab = await browser.newPage();
  const problems = [];
  tab.on("pageerror", (error) => problems.push(String(error)));
  await tab.goto(pathToFileURL(page).href);
  await tab.waitForFunction(() => window.mode13 && window.mode13.ready, { timeout: 60000 });
  return {
    browser,
    tab,
    problems,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
