// web/index.html in headless Chromium, opened from its file as a user opens
// it: it loads with no console errors; given the fixture's two pictures
// through its file inputs and each case's settings through its controls, the
// frame it draws matches the library's (PSNR >= 40 dB, 99.5 % of pixels within
// 2 levels; end frames exactly the pictures); Play moves the progress; Save
// frame downloads a PNG of the canvas's size.
//   node page_test.mjs CHROMIUM WEB_DIR FIXTURE_DIR SCRATCH_DIR
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";

const [chromium, webDir, fixtureDir, scratch] = process.argv.slice(2);
const fixture = JSON.parse(fs.readFileSync(path.join(fixtureDir, "cases.json"), "utf8"));
let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) {
    ++passed;
    console.log(`ok: ${what}`);
  } else {
    ++failed;
    console.log(`FAILED: ${what}`);
  }
}

function match(got, want) {
  let squares = 0, near = 0;
  const pixels = want.length / 4;
  for (let p = 0; p < pixels; ++p) {
    let worst = 0;
    for (let c = 0; c < 3; ++c) {
      const d = Math.abs(got[4 * p + c] - want[4 * p + c]);
      squares += d * d;
      worst = Math.max(worst, d);
    }
    if (worst <= 2) ++near;
  }
  const mse = squares / (pixels * 3);
  return { psnr: mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse), within: near / pixels };
}

const args = [
  "--headless=new", "--no-first-run", "--disable-background-networking", "--disable-component-update",
  "--disable-sync", "--disable-quic", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
  `--user-data-dir=${path.join(scratch, "profile")}`,
];
// Chromium refuses to start as root with its sandbox on.
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
try {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error" || m.type() === "warn") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(pathToFileURL(path.join(webDir, "index.html")).href, { waitUntil: "load" });
  await page.waitForFunction(() => window.peelPage !== undefined, { timeout: 10000 });

  const from = await page.$("#from"), to = await page.$("#to");
  await from.uploadFile(path.join(fixtureDir, "a.png"));
  await page.waitForFunction((w) => document.getElementById("view").width === w, {}, fixture.width);
  await to.uploadFile(path.join(fixtureDir, "b.png"));
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("b.png"));

  let shot = false;
  for (const c of fixture.cases) {
    await page.evaluate((c) => {
      const set = (id, key, value) => {
        const e = document.getElementById(id);
        e[key] = value;
        e.dispatchEvent(new Event("input"));
      };
      set("corner", "value", c.corner);
      set("reverse", "checked", c.reverse);
      set("backColor", "value", c.backColor);
      set("smoothEdges", "checked", c.smoothEdges);
      set("shadow", "value", c.shadow);
      set("progress", "value", c.progress);
    }, c);
    const drawn = await page.evaluate(() => window.peelPage.pixels());
    if (!shot) {
      await page.screenshot({ path: path.join(scratch, "page.png"), fullPage: true });
      fs.writeFileSync(path.join(scratch, "page-frame.rgba"), Buffer.from(drawn.base64, "base64"));
      shot = true;
    }
    const got = Buffer.from(drawn.base64, "base64");
    const want = fs.readFileSync(path.join(fixtureDir, c.frame));
    const sized = drawn.width === fixture.width && drawn.height === fixture.height;
    if (c.progress === "0" || c.progress === "1000") {
      const picture = fs.readFileSync(path.join(fixtureDir, c.progress === "0" ? "a.rgba" : "b.rgba"));
      check(sized && got.equals(picture) && got.equals(want), `${c.name}: exactly the picture`);
    } else {
      const m = sized ? match(got, want) : { psnr: 0, within: 0 };
      check(m.psnr >= 40 && m.within >= 0.995,
            `${c.name}: PSNR ${m.psnr.toFixed(2)} dB, ${(m.within * 100).toFixed(3)} % within 2 levels`);
    }
  }

  // Play runs the progress on; a second click pauses it.
  const before = await page.$eval("#progress", (e) => e.value);
  await page.click("#play");
  await new Promise((r) => setTimeout(r, 400));
  await page.click("#play");
  const after = await page.$eval("#progress", (e) => e.value);
  const label = await page.$eval("#play", (e) => e.textContent);
  check(after !== before && label === "Play", `Play moved the progress from ${before} to ${after}`);

  // Save frame: a PNG download of the canvas's size.
  const downloads = path.join(scratch, "downloads");
  fs.mkdirSync(downloads, { recursive: true });
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.click("#save");
  let saved = null;
  for (let k = 0; k < 100 && !saved; ++k) {
    await new Promise((r) => setTimeout(r, 100));
    saved = fs.readdirSync(downloads).find((f) => f.endsWith(".png"));
  }
  const png = saved ? fs.readFileSync(path.join(downloads, saved)) : Buffer.alloc(0);
  const isPng = png.length > 24 && png.toString("latin1", 1, 4) === "PNG";
  check(isPng && png.readUInt32BE(16) === fixture.width && png.readUInt32BE(20) === fixture.height,
        `Save frame wrote ${saved ?? "nothing"}`);
  check(errors.length === 0, `no console errors or warnings${errors.length ? ": " + errors.join(" | ") : ""}`);
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
