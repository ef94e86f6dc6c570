#!/usr/bin/python3
"""Kestrel.exe end to end under Wine, in a private X server, against loopback mirrors.

The mirrors are Linux processes' sockets on 127.0.0.1 (tests/gui/loopback_mirrors.py); the
package they serve is a small Windows program that leaves a marker when started; the browser
that HKCR names is a Windows program that records its command line. The dialog is read and
driven with kestrel_driver.exe, which works the way Windows test tools do (window by title,
controls by id, WM_GETTEXT, BM_CLICK). Scenarios share one Wine prefix and one X server.

Usage: kestrel_wine_test.py --bin DIR --keyed EXE --prefix DIR --locales DIR --shots DIR [SCENARIO ...]
--keyed is Kestrel.exe built with the test keys (tests/keys), for the signed-list scenarios.
DIR of --bin holds Kestrel.exe, kestrel_driver.exe, kestrel_marker_package.exe,
kestrel_recording_browser.exe, kestrel_console_launcher.exe and window_win32_tests.exe, the Win32
host's own tests, which run first (unless scenarios are named) since they need the X server too;
the console runs follow them. The prefix and the German and Polish locales are made when they
do not exist. Exit status 0 passed,
1 failed, 77 skipped (no Wine or no Xvfb here).
"""
import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'gui'))
import loopback_mirrors  # noqa: E402
from gui_session import Failure, check, poll_until, start_xvfb  # noqa: E402

SKIPPED = 77
TITLE = 'Quillon setup (download phase) (FREEWARE)'
CANCEL, PROGRESS, STATUS, SAVE, LINK, GROUP, ARROW = 2, 1001, 1002, 1003, 1004, 1005, 1006
IDOK, IDYES = 1, 6
# Cancel: 50 waits of 100 ms for the worker at most, then half a second.
CANCEL_BOUND_SECONDS = 2.0
PAUSE_AT = 48 * loopback_mirrors.CHUNK
FAST = dict(bytes_per_second=2_000_000)
# The signed-list scenarios: the key the keyed program (--keyed) takes lists from, and where the
# first mirror breaks off (60 %).
LIST_KEY = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'keys', 'list_key_1.pem')
CUT_AT = loopback_mirrors.PACKAGE_SIZE * 6 // 10
# The first mirror before the second whatever the current second: it takes more entries than
# there are seconds in a minute.
FIRST_THEN_SECOND = '9 {mirror}\r\n' * 7 + '9 {second}\r\n*EOF*\r\n'

TEXTS = {
    'en': {GROUP: 'Status:', CANCEL: '&Cancel', STATUS: 'Dloading list of servers...',
           LINK: 'Click HERE if this application has problems downloading  setup package',
           'complete': 'Download complete!', 'close': '&Close', SAVE: '&Save setup package for later reuse',
           'saved': 'File saved!',
           'text9': 'Error while getting a list of available mirrors. Starting web browser to download setup file '
                    'directly.'},
    'de': {GROUP: 'Status:', CANCEL: '&Abbrechen', STATUS: 'Server-Liste wird herruntergeladen...',
           LINK: 'Klicken Sie HIER, wenn das Programm Probleme beim Herunterladen des Installations-Packets hat',
           'complete': 'Download vollständig!', 'close': '&Schliessen',
           SAVE: '&Installations-Packet für spätere Wiederverwendung speichern'},
    'pl': {GROUP: 'Status:', CANCEL: '&Anuluj', STATUS: 'Ściąganie listy serwerów...',
           LINK: 'Kliknij TUTAJ jeżeli aplikacja ma problemy ze sciągnięciem instalatora',
           'complete': 'Pobieranie zakończone!', 'close': '&Zamknij',
           SAVE: 'Z&apisz ściągnięty instalator by użyć go ponownie'},
}
LANGS = {'en': 'C.UTF-8', 'de': 'de_DE.UTF-8', 'pl': 'pl_PL.UTF-8'}


def make_locales(folder):
    """German and Polish for Wine's C library, which takes the UI language from LANG, in a folder of
    the test's own (LOCPATH) rather than the system's."""
    os.makedirs(folder, exist_ok=True)
    for name in ('de_DE', 'pl_PL'):
        if not os.path.isdir(os.path.join(folder, name + '.UTF-8')):
            subprocess.run(['localedef', '-i', name, '-f', 'UTF-8', os.path.join(folder, name + '.UTF-8')],
                           capture_output=True, timeout=60)
        check(os.path.isdir(os.path.join(folder, name + '.UTF-8')), 'localedef made no %s locale' % name)


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class Wine:
    """One prefix, one X server, one persistent wineserver; runs Windows programs in them."""

    def __init__(self, prefix, display, locales):
        self.env = {key: value for key, value in os.environ.items() if not key.lower().endswith('_proxy')}
        self.env.update(WINEPREFIX=os.path.abspath(prefix), WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=',
                        DISPLAY=display, LANG='C.UTF-8')
        self.env.pop('LC_ALL', None)
        make_locales(locales)
        self.env['LOCPATH'] = os.path.abspath(locales)
        if not os.path.isdir(os.path.join(prefix, 'drive_c')):
            self.make_prefix(prefix)
        subprocess.run(['wineserver', '-p'], env=self.env, check=True)

    def make_prefix(self, prefix):
        started = time.monotonic()
        self.run(['wineboot', '-i'], timeout=180)
        fonts = os.path.join(prefix, 'drive_c', 'windows', 'Fonts')
        for font in os.listdir('/usr/share/wine/fonts'):
            if font.endswith('.ttf'):
                shutil.copy(os.path.join('/usr/share/wine/fonts', font), fonts)
        # A virtual desktop gives windows their frames without a window manager.
        self.run(['reg', 'add', r'HKCU\Software\Wine\Explorer', '/v', 'Desktop', '/d', 'Default', '/f'])
        self.run(['reg', 'add', r'HKCU\Software\Wine\Explorer\Desktops', '/v', 'Default', '/d', '1024x768', '/f'])
        subprocess.run(['wineserver', '-w'], env=self.env, timeout=120)
        print('made the Wine prefix in %.1f s' % (time.monotonic() - started))

    def run(self, command, timeout=60, env=None):
        """The program's exit status and standard output. The output goes through a file: the
        Wine services a first program starts keep a pipe open long after it has ended."""
        with tempfile.TemporaryFile() as output:
            result = subprocess.run(['wine'] + command, env=env or self.env, stdout=output,
                                    stderr=subprocess.DEVNULL, timeout=timeout)
            output.seek(0)
            return result.returncode, output.read().decode('utf-8', 'replace')

    def stop(self):
        subprocess.run(['wineserver', '-k'], env=self.env)


class Session:
    """One scenario: the mirrors, Kestrel.exe in its language, the driver, the marker and browser logs."""

    def __init__(self, wine, bins, shots, name, language, work, kestrel, arguments=(), **mirror_settings):
        self.wine, self.bins, self.shots, self.name = wine, bins, shots, name
        self.texts = TEXTS[language]
        self.work = os.path.join(work, name)
        os.makedirs(self.work)
        self.marker = os.path.join(self.work, 'marker.txt')
        self.browser_log = os.path.join(self.work, 'browser.txt')
        with open(os.path.join(bins, 'kestrel_marker_package.exe'), 'rb') as program:
            body = program.read()
        self.package = body + b'\0' * (loopback_mirrors.PACKAGE_SIZE - len(body))
        self.mirrors = loopback_mirrors.Mirrors(self.package, **mirror_settings)
        self.env = dict(wine.env, LANG=LANGS[language], KESTREL_SERVER_HOST=self.mirrors.host,
                        KESTREL_TEST_MARKER=windows_path(self.marker),
                        KESTREL_TEST_BROWSER_LOG=windows_path(self.browser_log))
        browser = '"%s" "%%1"' % windows_path(os.path.join(bins, 'kestrel_recording_browser.exe'))
        wine.run(['reg', 'add', r'HKCR\http\shell\open\command', '/ve', '/d', browser, '/f'])
        self.started = time.monotonic()
        # Paths in the arguments start with {work}: the scenario's folder, as Windows names it.
        self.arguments = [argument.format(work=windows_path(self.work)) for argument in arguments]
        self.kestrel = subprocess.Popen(['wine', kestrel] + self.arguments, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def drive(self, *arguments, timeout=90, ok=True):
        """Runs the driver; its output lines. With `ok`, a failed command fails the scenario."""
        status, output = self.wine.run([os.path.join(self.bins, 'kestrel_driver.exe'), TITLE] +
                                       [str(a) for a in arguments], timeout=timeout, env=self.env)
        lines = output.splitlines()
        if ok:
            check(status == 0, 'driver %r failed (%d): %r' % (arguments, status, lines[-5:]))
        return lines if status == 0 else None

    def drive_in_background(self, *arguments):
        """Starts the driver and returns at once; `collect` gives its output lines."""
        output = tempfile.TemporaryFile()
        process = subprocess.Popen(['wine', os.path.join(self.bins, 'kestrel_driver.exe'), TITLE] +
                                   [str(a) for a in arguments], env=self.env, stdout=output,
                                   stderr=subprocess.DEVNULL)
        return process, output, arguments

    def collect(self, started, timeout=90):
        process, output, arguments = started
        with output:
            status = process.wait(timeout)
            output.seek(0)
            lines = output.read().decode('utf-8', 'replace').splitlines()
        check(status == 0, 'driver %r failed (%d): %r' % (arguments, status, lines[-5:]))
        return lines

    def text(self, control):
        return self.drive('text', control)[0]

    def texts_of(self, *controls):
        return dict(zip(controls, self.drive('text', *controls)))

    def states_of(self, *controls):
        states = {}
        for control, line in zip(controls, self.drive('state', *controls)):
            visible, enabled, position, low, high = map(int, line.split())
            states[control] = dict(visible=bool(visible), enabled=bool(enabled), position=position, low=low,
                                   high=high)
        return states

    def state(self, control):
        return self.states_of(control)[control]

    def screenshot(self, label):
        path = os.path.join(self.shots, 'wine_%s_%s.png' % (self.name, label))
        subprocess.run(['import', '-window', 'root', '-crop', '1024x768+0+0', '+repage', path],
                       env=self.env, check=True, timeout=30)

    def screenshot_lit(self, label):
        """The finished look with the arrow lit: it blinks (700 ms lit, 700 ms dark), so the screen is
        grabbed until the arrow's rectangle is mostly red, having seen it dark as well."""
        left, top, right, bottom = map(int, self.drive('rect', ARROW)[0].split())
        path = os.path.join(self.shots, 'wine_%s_%s.png' % (self.name, label))
        phases = set()
        for _ in range(12):
            subprocess.run(['import', '-window', 'root', '-crop', '1024x768+0+0', '+repage', path],
                           env=self.env, check=True, timeout=30)
            redness = subprocess.run(['/usr/bin/convert', path, '-crop', '%dx%d+%d+%d' % (right - left, bottom - top, left, top),
                                      '-format', '%[fx:mean.r-mean.g]', 'info:'],
                                     capture_output=True, text=True, timeout=30).stdout
            lit = float(redness or 0) > 0.1
            phases.add(lit)
            if phases == {True, False} and lit:
                return
            time.sleep(0.25)
        raise Failure('the arrow did not blink: seen %s' % ('lit' if True in phases else 'dark'))

    def browser_runs(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log, encoding='utf-8') as log:
            return log.read().splitlines()

    def wait_exit(self, seconds):
        try:
            return self.kestrel.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.kestrel.poll() is None:
            self.kestrel.kill()
            self.kestrel.wait()
        self.mirrors.close()


# ---------------------------------------------------------------- what every scenario checks

def expect_start_look(s):
    """The look before the list has arrived (the product server holds it back)."""
    s.drive('wait', 60)
    texts = s.texts_of(STATUS, GROUP, CANCEL, LINK)
    for control, text in texts.items():
        check(text == s.texts[control], 'control %d reads %r, not %r' % (control, text, s.texts[control]))
    states = s.states_of(PROGRESS, SAVE, ARROW)
    check(states[PROGRESS]['visible'] and not states[SAVE]['visible'] and not states[ARROW]['visible'],
          'the progress bar shown, Save and the arrow hidden: %r' % states)


def expect_finished_look(s):
    statuses = s.drive('watch', STATUS, s.texts['complete'], 60)
    texts = s.texts_of(CANCEL, SAVE)
    check(texts[CANCEL] == s.texts['close'], 'Cancel became %r' % texts[CANCEL])
    check(texts[SAVE] == s.texts[SAVE], 'the Save button reads %r' % texts[SAVE])
    states = s.states_of(PROGRESS, SAVE, ARROW)
    check(not states[PROGRESS]['visible'] and states[SAVE]['visible'] and states[ARROW]['visible'],
          'the progress bar hidden, Save and the arrow shown: %r' % states)
    return statuses


def expect_link_inside(s):
    """The link, fitted to its caption in the language at hand, lies inside the dialog's client area:
    a caption wider than the dialog wraps rather than running past its sides."""
    link = list(map(int, s.drive('rect', LINK)[0].split()))
    client = list(map(int, s.drive('client')[0].split()))
    check(link[0] >= client[0] and link[1] >= client[1] and link[2] <= client[2] and link[3] <= client[3],
          'the link %r lies inside the dialog %r' % (link, client))
    check(link[2] - link[0] > (client[2] - client[0]) // 2, 'the link %r is fitted to its whole caption' % link)


def expect_package_started(s):
    lines = poll_until('the package to leave its marker', lambda: os.path.exists(s.marker) and open(s.marker).read(),
                       seconds=20, interval=0.1).splitlines()
    check(len(lines) == 1, 'the package ran once: %r' % lines)
    program, temp = lines[0].split('\t')
    name = program[len(temp):] if program.lower().startswith(temp.lower()) else None
    check(name is not None and re.fullmatch(r'QNS[0-9A-F]+\.exe', name, re.IGNORECASE),
          'the package ran as %r, not as QNS….exe in the temporary folder %r' % (program, temp))
    unix_temp = subprocess.run(['winepath', '-u', temp], env=s.env, capture_output=True, text=True).stdout.strip()
    return unix_temp, name


def expect_exit(s, status):
    code = s.wait_exit(10)
    check(code == status, 'Kestrel exited with %r, not %r' % (code, status))


# ---------------------------------------------------------------- scenarios

def scenario_download(s):
    s.drive('wait', 60)
    # Every status text from here on, while the start look is checked: the mirror holds the body
    # halfway, and the status line and the bar stand still there.
    watching = s.drive_in_background('watch', STATUS, 'Read %d bytes (' % PAUSE_AT, 60)
    expect_start_look(s)
    s.screenshot('start')
    before = s.collect(watching)
    bar = s.state(PROGRESS)
    expected = PAUSE_AT * 100 // loopback_mirrors.PACKAGE_SIZE
    check(bar['position'] == expected and (bar['low'], bar['high']) == (0, 100), 'the bar halfway: %r' % bar)
    s.screenshot('progress')
    after = expect_finished_look(s)
    statuses = before + after
    print('status texts seen: %d, first %r' % (len(statuses), statuses[:6]))
    reads = [text for text in statuses if text.startswith('Read ')]
    check('Request sent' in statuses and statuses.index('Request sent') < statuses.index(reads[0]),
          'the connection steps come before the first block: %r' % statuses[:5])
    counts = [int(text.split()[1]) for text in reads]
    check(len(counts) >= 5 and counts == sorted(counts), 'byte counts %r' % counts)
    check(any(text.endswith(' Kb/s)') for text in reads), 'the speed shown: %r' % reads[:3])
    check(statuses[-1] == s.texts['complete'], 'the finished status line: %r' % statuses[-3:])
    requests = [path for _, path in s.mirrors.mirror.requests]
    check(len(requests) >= 2 and all(path == '/quillon/Setup_FREE.exe' for path in requests),
          'probe and download asked the mirror: %r' % requests)
    check([path for _, path in s.mirrors.product.requests] == [loopback_mirrors.LIST_PATH],
          'the list was asked once: %r' % s.mirrors.product.requests)
    temp, name = expect_package_started(s)
    s.screenshot_lit('complete')
    took = int(s.drive('click-until-gone', CANCEL, 10)[0])
    print('closed %d ms after Close' % took)
    expect_exit(s, 0)
    check(not os.path.exists(os.path.join(temp, name)), 'the package file %s removed' % name)
    check(not s.browser_runs(), 'no browser opened: %r' % s.browser_runs())


def scenario_save(s):
    s.drive('wait', 60)
    expect_finished_look(s)
    temp, name = expect_package_started(s)
    folder = os.path.join(s.work, 'saved')
    os.makedirs(folder)
    target = os.path.join(folder, 'Quillon_Setup_FREE.exe')
    with open(target, 'wb') as older:
        older.write(b'an older copy')
    s.drive('click', SAVE)
    chooser = s.drive('save', windows_path(target), 20)
    check('type: EXE files (*.exe)' in chooser and 'type: All Files (*.*)' in chooser, 'the file types: %r' % chooser)
    check('name: Quillon_Setup_FREE.exe' in chooser, 'the offered name: %r' % chooser)
    question = s.drive('box', 10)
    print('replace question: %r' % question)
    check(any('already exists' in line for line in question), 'the overwrite prompt: %r' % question)
    check(open(target, 'rb').read() == b'an older copy', 'nothing replaced before the answer')
    s.screenshot('replace')
    s.drive('answer', IDYES)
    box = poll_until('the saved box', lambda: (lambda lines: lines if lines and
                                                 'caption: Quillon setup' in lines else None)(s.drive('box', 10)),
                     seconds=15, interval=0.2)
    check(any(line.endswith(s.texts['saved']) for line in box), 'the box: %r' % box)
    s.screenshot('saved')
    s.drive('answer', IDOK)
    expect_exit(s, 0)
    check(open(target, 'rb').read() == s.package, 'the saved file is the package')
    check(not os.path.exists(os.path.join(temp, name)), 'the package moved, not copied')


def scenario_cancel(s):
    s.drive('wait', 60)
    s.drive('watch', STATUS, 'Read ', 30)
    s.screenshot('downloading')
    took = int(s.drive('click-until-gone', CANCEL, 10)[0])
    print('window gone %d ms after Cancel' % took)
    check(took <= CANCEL_BOUND_SECONDS * 1000, 'gone %d ms after Cancel, not within %.1f s' % (took, CANCEL_BOUND_SECONDS))
    expect_exit(s, 1)
    check(not os.path.exists(s.marker), 'nothing was started')
    check(not s.browser_runs(), 'no browser opened: %r' % s.browser_runs())


def scenario_fallback(s):
    expect_start_look(s)
    box = s.drive('box', 30)
    check(box[0] == 'caption: Kestrel' and any(line.endswith(s.texts['text9']) for line in box), 'the box: %r' % box)
    s.screenshot('box')
    check(not s.browser_runs(), 'the page waits for the box: %r' % s.browser_runs())
    s.drive('answer', IDOK)
    runs = poll_until('the reload page to open', s.browser_runs, seconds=15, interval=0.1)
    check(len(runs) == 1 and runs[0].endswith(' "%s"' % s.mirrors.reload_url), 'the browser ran with %r' % runs)
    check(not s.mirrors.mirror.requests, 'no mirror was asked')
    check(s.text(STATUS) == s.texts[STATUS] and s.text(CANCEL) == s.texts[CANCEL], 'the dialog stays as it was')
    s.screenshot('after')
    s.drive('click-until-gone', CANCEL, 10)
    expect_exit(s, 1)


def scenario_texts(s):
    expect_start_look(s)
    s.screenshot('start')
    expect_finished_look(s)
    expect_link_inside(s)
    expect_package_started(s)
    s.screenshot_lit('complete')
    s.drive('click-until-gone', CANCEL, 10)
    expect_exit(s, 0)


def scenario_link(s):
    s.drive('wait', 60)
    expect_finished_look(s)
    expect_link_inside(s)
    left, top, right, bottom = map(int, s.drive('rect', LINK)[0].split())
    # Without a window manager the virtual desktop sits at the screen's origin: the dialog's
    # screen coordinates are the X server's.
    subprocess.run(['xdotool', 'mousemove', str((left + right) // 2), str((top + bottom) // 2)], env=s.env,
                   check=True, timeout=10)
    tooltip = poll_until('the tooltip with the URL', lambda: (lambda lines: lines if lines else None)(
        s.drive('tooltip', ok=False)), seconds=10, interval=0.2)
    check(tooltip == [s.mirrors.reload_url], 'the tooltip reads %r' % tooltip)
    s.screenshot('hot')
    subprocess.run(['xdotool', 'click', '1'], env=s.env, check=True, timeout=10)
    runs = poll_until('the reload page to open', s.browser_runs, seconds=15, interval=0.1)
    check(len(runs) == 1 and runs[0].endswith(' "%s"' % s.mirrors.reload_url), 'the browser ran with %r' % runs)
    subprocess.run(['xdotool', 'mousemove', str(left), str(top - 60)], env=s.env, check=True, timeout=10)
    time.sleep(0.5)  # the link notices the pointer has left at its next 100 ms poll
    s.screenshot('visited')
    s.drive('click-until-gone', CANCEL, 10)
    expect_exit(s, 0)


def run_logs(s):
    """The run logs in the user's state folder, %LOCALAPPDATA%\\Kestrel, oldest first."""
    status, output = s.wine.run(['cmd', '/c', 'echo %LOCALAPPDATA%'], env=s.env)
    check(status == 0 and output.strip(), 'LOCALAPPDATA: %r' % output)
    local = subprocess.run(['winepath', '-u', output.strip()], env=s.env, capture_output=True, text=True).stdout.strip()
    folder = os.path.join(local, 'Kestrel')
    names = sorted(name for name in os.listdir(folder) if re.fullmatch(r'kestrel-.*\.log', name)) \
        if os.path.isdir(folder) else []
    return [os.path.join(folder, name) for name in names]


def scenario_continue(s):
    """A signed list whose first mirror breaks off at 60 %: the second mirror is asked for the rest
    only, the status line counts on from the bytes held, and the package that starts is the signed
    one, byte for byte."""
    s.drive('wait', 60)
    statuses = expect_finished_look(s)
    counts = [int(text.split()[1]) for text in statuses if text.startswith('Read ')]
    check(counts == sorted(counts), 'the byte count went back: %r' % counts)
    check(any(count < CUT_AT for count in counts) and any(count > CUT_AT for count in counts),
          'counts from both mirrors: %r' % counts)
    temp, name = expect_package_started(s)
    with open(os.path.join(temp, name), 'rb') as started:
        check(started.read() == s.package, 'the package started is not the one served')
    first, second = s.mirrors.mirror.ranges, s.mirrors.second.ranges
    check(first == [None, None], 'the first mirror: the probe and the download from the start: %r' % first)
    check(second == [None, 'bytes=%d-' % CUT_AT], 'the second mirror: the probe and the rest only: %r' % second)
    s.drive('click-until-gone', CANCEL, 10)
    expect_exit(s, 0)


# Names outside every ANSI code page: the arguments reach the program whole.
SAVED_NAME = 'Paket Łódź.exe'
LOG_NAME = 'dziennik żółty.log'


def scenario_download_only(s):
    """--silent --download-only: no window, the package saved whole where --save-to says, not started;
    the outcome in the exit status and in the log --log names."""
    code = s.wait_exit(60)
    check(code == 0, 'Kestrel exited with %r, not 0' % code)
    saved = os.path.join(s.work, SAVED_NAME)
    check(os.path.exists(saved) and open(saved, 'rb').read() == s.package, 'the package saved whole to %s' % saved)
    check(not [name for name in os.listdir(s.work) if 'partial' in name], 'nothing beside it: %r' % os.listdir(s.work))
    check(not os.path.exists(s.marker), 'the package was not started')
    with open(os.path.join(s.work, LOG_NAME), encoding='utf-8', errors='replace') as log:
        text = log.read()
    print('log: %d lines' % len(text.splitlines()))
    for expected in ('options: --silent --download-only', 'run ended: the setup package was saved to', 'exit status 0'):
        check(expected in text, 'the log says %r: %r' % (expected, text[-400:]))
    check(not s.browser_runs(), 'no browser opened: %r' % s.browser_runs())


def scenario_silent_failure(s):
    """--silent against a broken list: no box, no browser, status 3, and a run log in %LOCALAPPDATA%\\Kestrel."""
    code = s.wait_exit(60)
    check(code == 3, 'Kestrel exited with %r, not 3' % code)
    check(not s.browser_runs(), 'no browser opened: %r' % s.browser_runs())
    logs = run_logs(s)
    check(logs, 'a run log in %LOCALAPPDATA%\\Kestrel')
    with open(logs[-1], encoding='utf-8', errors='replace') as log:
        text = log.read()
    check('options: --silent' in text and 'exit status 3' in text, 'the newest log is this run\'s: %r' % text[-400:])


def scenario_silent_cancel(s):
    """--silent mid-download: a close request (WM_CLOSE, what taskkill without /f sends) to the hidden
    dialog is its Cancel: status 4 within the bound, nothing saved or started. The driver posts it:
    Wine's taskkill does not find a 64-bit program by its name."""
    poll_until('the download to begin', lambda: len(s.mirrors.mirror.requests) >= 2, seconds=30, interval=0.1)
    s.drive('close')
    asked = time.monotonic()  # the request is posted when the driver ends
    code = s.wait_exit(10)
    took = time.monotonic() - asked
    print('ended %.1f s after the close request' % took)
    check(code == 4, 'Kestrel exited with %r, not 4' % code)
    # Cancel's bound, and a second for Wine to end the process.
    check(took <= CANCEL_BOUND_SECONDS + 1.0, 'ended %.1f s after the close request, not within %.1f s' % (
        took, CANCEL_BOUND_SECONDS + 1.0))
    check(not os.path.exists(os.path.join(s.work, 'Setup.exe')) and not os.path.exists(s.marker),
          'nothing saved or started: %r' % os.listdir(s.work))


# name: (function, language, mirror settings)
SCENARIOS = {
    'download': (scenario_download, 'en', dict(list_delay=3.0, delay=0.7, bytes_per_second=600_000, pause_at=PAUSE_AT,
                                               pause=1.5)),
    'save': (scenario_save, 'en', FAST),
    'cancel': (scenario_cancel, 'en', dict(bytes_per_second=50_000)),
    'fallback': (scenario_fallback, 'en', dict(list_text='1 {mirror}\r\n')),  # a list without its end marker
    'link': (scenario_link, 'en', FAST),
    'texts_de': (scenario_texts, 'de', dict(list_delay=3.0, **FAST)),
    'texts_pl': (scenario_texts, 'pl', dict(list_delay=3.0, **FAST)),
    'download_only': (scenario_download_only, 'en', dict(
        arguments=['--silent', '--download-only', '--save-to', '{work}\\' + SAVED_NAME, '--log={work}\\' + LOG_NAME],
        **FAST)),
    'silent_cancel': (scenario_silent_cancel, 'en', dict(
        arguments=['--silent', '--download-only', r'--save-to={work}\Setup.exe'], bytes_per_second=50_000)),
    'silent_failure': (scenario_silent_failure, 'en', dict(arguments=['--silent'], list_text='1 {mirror}\r\n')),
    'continue': (scenario_continue, 'en', dict(keyed=True, list_text=FIRST_THEN_SECOND, signed_with=LIST_KEY,
                                               cut_at=CUT_AT, bytes_per_second=600_000,
                                               second=dict(serves_ranges=True, bytes_per_second=600_000))),
}


# Runs that report in text: arguments, exit status, the stream the text goes to, what it says.
CONSOLE_RUNS = [
    (['--version'], 0, 'stdout', r'Kestrel \d+\.\d+'),
    (['--help'], 0, 'stdout', r'Usage: Kestrel .*--download-only'),
    (['--no-such-option'], 2, 'stderr', r"Kestrel: unknown option '--no-such-option' \(Kestrel --help"),
    (['--download-only'], 2, 'stderr', r'Kestrel: --download-only needs --save-to'),
    # An unattended run's message, here before anything is fetched.
    (['--download-only', r'--save-to=C:\windows\win.ini'], 2, 'stderr',
     r'Kestrel: C:\\windows\\win\.ini exists; --force replaces it'),
    # Characters of no single code page come through whole.
    (['--zażółć-gęślą'], 2, 'stderr', r"Kestrel: unknown option '--zażółć-gęślą'"),
]


def on_console(wine, command, seconds=60):
    """Runs `command` with a terminal as its console, as Wine makes one of it; its exit status and
    what the terminal showed, cursor moves turned back into spaces."""
    master, slave = os.openpty()
    try:
        process = subprocess.Popen(['wine'] + command, env=wine.env, stdin=slave, stdout=slave, stderr=slave)
    finally:
        os.close(slave)
    shown = b''
    try:
        deadline = time.monotonic() + seconds
        # Until every holder of the terminal has let it go, or the program has ended and the
        # terminal has stayed quiet a while.
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 2.0)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        status = process.wait(max(1, deadline - time.monotonic()))
    finally:
        os.close(master)
    text = shown.decode('utf-8', 'replace')
    text = re.sub(r'\x1b\[(\d*)C', lambda m: ' ' * int(m.group(1) or 1), text)
    text = re.sub(r'\x1b\[[0-9;?]*[A-Za-z]', '', text).replace('\r', '')
    return status, text


def run_console_tests(wine, bins):
    """--help, --version and usage errors reach the console of the prompt Kestrel.exe was typed at
    (a windowed program gets no standard handles there), and still go to files when redirected."""
    started = time.monotonic()
    kestrel = os.path.join(bins, 'Kestrel.exe')
    launcher = os.path.join(bins, 'kestrel_console_launcher.exe')
    failures = []
    for arguments, expected_status, stream, pattern in CONSOLE_RUNS:
        status, shown = on_console(wine, [launcher, windows_path(kestrel)] + arguments)
        if status != expected_status or not re.search(pattern, ' '.join(shown.split())):
            failures.append('typed at a prompt, %r: status %r, the console showed %r' % (arguments, status, shown))
        with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as error:
            status = subprocess.run(['wine', kestrel] + arguments, env=wine.env, stdout=output, stderr=error,
                                    timeout=60).returncode
            texts = {}
            for name, file in (('stdout', output), ('stderr', error)):
                file.seek(0)
                texts[name] = file.read().decode('utf-8', 'replace')
        other = 'stderr' if stream == 'stdout' else 'stdout'
        if status != expected_status or not re.search(pattern, ' '.join(texts[stream].split())) or texts[other]:
            failures.append('redirected, %r: status %r, wrote %r' % (arguments, status, texts))
    for failure in failures:
        print('FAILED console: %s' % failure)
    if not failures:
        print('passed console runs (%.1f s)' % (time.monotonic() - started))
    return not failures


def run_host_tests(wine, bins):
    """The Win32 host's own tests (window_win32_tests.exe): they open real dialogs, so they run
    here, in this X server."""
    started = time.monotonic()
    status, output = wine.run([os.path.join(bins, 'window_win32_tests.exe')], timeout=120)
    summary = [line for line in output.splitlines() if line.startswith(('[  PASSED', '[  FAILED', '[==='))]
    print('\n'.join(summary[-3:]))
    if status != 0:
        print(output)
        return False
    print('passed host tests (%.1f s)' % (time.monotonic() - started))
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--keyed', required=True)
    parser.add_argument('--prefix', required=True)
    parser.add_argument('--shots', required=True)
    parser.add_argument('--locales', required=True)
    parser.add_argument('scenarios', nargs='*')
    args = parser.parse_args()
    names = args.scenarios or list(SCENARIOS)
    if shutil.which('wine') is None or shutil.which('Xvfb') is None:
        print('Wine or Xvfb is not installed: skipped')
        return SKIPPED
    os.makedirs(args.shots, exist_ok=True)
    work = os.path.join(os.path.abspath(args.shots), 'work')
    shutil.rmtree(work, ignore_errors=True)
    xvfb, display = start_xvfb()
    wine = None
    failed = []
    try:
        try:
            wine = Wine(args.prefix, display, args.locales)
        except Failure as failure:
            print('FAILED to set up Wine: %s' % failure)
            return 1
        if not args.scenarios and not run_host_tests(wine, args.bin):
            failed.append('host tests')
        if not args.scenarios and not run_console_tests(wine, args.bin):
            failed.append('console runs')
        for name in names:
            function, language, settings = SCENARIOS[name]
            settings = dict(settings)
            kestrel = args.keyed if settings.pop('keyed', False) else os.path.join(args.bin, 'Kestrel.exe')
            started = time.monotonic()
            session = Session(wine, args.bin, args.shots, name, language, work, kestrel, **settings)
            try:
                function(session)
                print('passed %s (%.1f s)' % (name, time.monotonic() - started))
            except (Failure, subprocess.TimeoutExpired) as failure:
                session.screenshot('failed')
                print('FAILED %s: %s' % (name, failure))
                failed.append(name)
            finally:
                session.close()
    finally:
        if wine:
            wine.stop()
        xvfb.terminate()
        xvfb.wait()
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
