// Opens a running game's development pages in headless chromium and does what a person
// would: follows the home page's links, evaluates code, resets from the control panel,
// edits and saves the game's main file, opens the source backup's page and its archive
// button, asks for completions, and tries to reach the routes from a page of another origin. Prints one JSON object of findings.
// Usage: node dev_pages.mjs <address with token> <port of a foreign page's server>
import { chromium } from 'playwright-core';
import http from 'node:http';

const [home, foreignPort] = process.argv.slice(2);
const base = new URL(home);
const findings = {};

// A page from another origin, which tries the game's routes without the token.
const foreign = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html' });
  res.end(`<!DOCTYPE html><script>
    async function attempt(path, options) {
      try { const r = await fetch('${base.origin}' + path, options); return 'status ' + r.status + ' ' + await r.text(); }
      catch (e) { return 'blocked'; }
    }
    window.results = Promise.all([
      attempt('/corvel/log/'),
      attempt('/corvel/eval/', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"code":"$probe_ran = true"}' }),
      attempt('/corvel/eval/', { method: 'POST', mode: 'no-cors', body: '{"code":"$probe_ran = true"}' }),
    ]);
  </script>`);
}).listen(Number(foreignPort), '127.0.0.1');

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.goto(home);
  findings.homeLinks = await page.$$eval('a', (links) => links.map((a) => a.getAttribute('href')));
  findings.linkStatuses = {};
  for (const href of findings.homeLinks) {
    const response = await page.request.get(new URL(href, base).toString());
    findings.linkStatuses[href] = response.status();
  }

  await page.click('a:text-is("Console")');
  await page.fill('#code', '"<b>" + (6 * 7).to_s + "</b>"');
  await page.click('#submit');
  await page.waitForFunction(() => document.getElementById('eval-result').textContent !== '');
  findings.evalText = await page.textContent('#eval-result');
  findings.evalBold = await page.$$eval('#eval-result b', (bold) => bold.length);

  await page.click('a:text-is("Control Panel")');
  await page.click('text=Reset Game');
  await page.waitForFunction(() => document.getElementById('success-notification').textContent === 'successful');
  findings.resetShown = true;

  await page.click('a:text-is("Code")');
  await page.click('a:text-is("app/main.rb")');
  const text = await page.inputValue('#code');
  findings.editorHadText = text.includes('def tick');
  await page.fill('#code', text.replace('version=one', 'version=two'));
  await page.click('#update');
  await page.waitForFunction(() => document.getElementById('success-notification').textContent === 'update successful');
  findings.saved = true;
  await page.fill('#code', 'def tick args\n  oops(\n');
  await page.click('#update');
  await page.waitForFunction(() => document.getElementById('error-notification').textContent !== '');
  findings.saveError = await page.textContent('#error-notification');
  // The fix saved over the broken text lets the paused game go on.
  await page.fill('#code', text.replace('version=one', 'version=two'));
  await page.click('#update');
  await page.waitForFunction(() => document.getElementById('success-notification').textContent === 'update successful');

  // The source backup's page: its stylesheet loads, and its button asks for the archive
  // folder the way the routes accept (caught here, so no folder opens on this machine).
  await page.goto(home);
  const stylesheet = page.waitForResponse((response) => response.url().includes('/src_backup.css'));
  await page.click('a:text-is("Source Code Backup")');
  findings.backupStylesheet = (await stylesheet).status();
  let archiveAsked;
  const asked = new Promise((resolve) => { archiveAsked = resolve; });
  await page.route('**/corvel/eval/', async (route) => {
    const request = route.request();
    findings.archiveRequest = { type: request.headers()['content-type'], token: request.headers()['x-quartzvale-token'],
      body: request.postData() };
    await route.fulfill({ status: 200, body: '' });
    archiveAsked();
  });
  await page.click('#open-archive');
  await asked;
  await page.unroute('**/corvel/eval/');

  await page.goto(new URL(`/corvel/autocomplete/?token=${base.searchParams.get('token')}`, base).toString());
  await page.click('text=Get Suggestions');
  await page.waitForFunction(() => document.getElementById('autocomplete-results').textContent !== '');
  findings.completions = (await page.textContent('#autocomplete-results')).split('\n');

  const stranger = await browser.newPage();
  await stranger.goto(`http://127.0.0.1:${foreignPort}/`);
  findings.foreign = await stranger.evaluate(() => window.results);
} catch (error) {
  findings.error = String(error);
} finally {
  await browser.close();
  foreign.close();
}
console.log(JSON.stringify(findings));
