#!/usr/bin/python3
"""The built Kestrel in its real window, used as a user would, against loopback mirrors.

Each scenario runs in a private X server and a private session bus (with the accessibility bus
on it), in a sandbox of its own: its own home, configuration, data, cache and temporary folders,
and a PATH that starts with recording stand-ins for xdg-open and the browser. The window is read
and driven through the accessibility bus; keys and clicks on the screen go through xdotool.

Usage: kestrel_gui_test.py KESTREL SCENARIO SCREENSHOT_DIR [DEMO_MIRRORS]
DEMO_MIRRORS, the project's demo mirrors program, is what the scenario "demo" runs against.
Exit status 0 passed, 1 failed, 77 skipped (no Xvfb on this machine). Each scenario leaves
SCREENSHOT_DIR/kestrel_SCENARIO*.png behind.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The helpers beside this file, imported without leaving byte code in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_mirrors  # noqa: E402
import kestrel_gui_ui as gui  # noqa: E402
from kestrel_gui_ui import Failure, check  # noqa: E402

SKIPPED = 77
SCENARIO_SECONDS = 75
TITLE = 'Quillon setup (download phase) (FREEWARE)'
# The dialog's close after Cancel: 50 waits of 100 ms for the worker, then half a second.
CLOSE_BOUND_SECONDS = 5.5
TEXT_9 = ('Error while getting a list of available mirrors. '
          'Starting web browser to download setup file directly.')
LINK_EN = 'Click HERE if this application has problems downloading  setup package'

# Control ids of the dialog.
CANCEL, PROGRESS, STATUS, SAVE, LINK, GROUP, ARROW = 2, 1001, 1002, 1003, 1004, 1005, 1006


# ---------------------------------------------------------------- scenarios

def expect_start_look(ui, texts):
    """The look before the list has arrived: `texts` maps control ids to (name, key binding)."""
    frame = ui.role(ui.pyatspi.ROLE_FRAME)
    check(frame.name == TITLE, 'title: %r' % frame.name)
    window, link = ui.extents(frame), ui.extents(ui.control(LINK))
    ui.expect(window.x <= link.x and link.x + link.width <= window.x + window.width,
              'the link (x %d, width %d) lies within the window (x %d, width %d)'
              % (link.x, link.width, window.x, window.width))
    for control_id, (name, key) in texts.items():
        check(ui.text(control_id) == name, 'control %d reads %r, not %r' % (control_id, ui.text(control_id), name))
        if key:
            check(ui.key_binding(control_id) == key,
                  'control %d has the shortcut %r, not %r' % (control_id, ui.key_binding(control_id), key))
    check(ui.showing(ui.control(PROGRESS)) and ui.progress() == 0, 'an empty progress bar')
    check(not ui.showing(ui.control(SAVE)) and not ui.showing(ui.control(ARROW)), 'Save and the arrow hidden')


def await_completion(ui):
    """Waits for the finished look, then watches a second more so late status texts show up."""
    ui.wait_until('the Save button', lambda: ui.showing(ui.control(SAVE)), seconds=30)
    ui.watch(1.0)


def expect_finished_look(ui, complete, close, close_key, save, save_key):
    statuses = ui.status_texts()
    check(complete in statuses, 'the status line showed %r; it showed %r' % (complete, statuses[-5:]))
    ui.expect(ui.text(STATUS) == complete, 'the finished status line reads %r, not %r; its texts from there: %r'
              % (ui.text(STATUS), complete, statuses[statuses.index(complete):]))
    check(not ui.showing(ui.control(PROGRESS)), 'the progress bar is hidden')
    check(ui.progress() == 1.0, 'the progress bar reached its end before it was hidden: %r' % ui.progress())
    check(ui.text(CANCEL) == close and ui.key_binding(CANCEL) == close_key,
          'Cancel became %r (%r)' % (ui.text(CANCEL), ui.key_binding(CANCEL)))
    check(ui.text(SAVE) == save and ui.key_binding(SAVE) == save_key,
          'the Save button reads %r (%r)' % (ui.text(SAVE), ui.key_binding(SAVE)))
    check(ui.showing(ui.control(ARROW)), 'the arrow is shown')


def close_window(ui, action):
    """Does `action` and waits until the window has gone (not timed: the Cancel scenarios time it)."""
    action()
    ui.wait_until('the window to go', ui.window_gone, seconds=CLOSE_BOUND_SECONDS + 2)


def expect_clean_exit(ui, started):
    """Kestrel ends: with 0 when the package was started, else not; its temporary files gone."""
    status = ui.kestrel.wait_exit(CLOSE_BOUND_SECONDS)
    check(status is not None, 'Kestrel still runs %.1f s after its window went' % CLOSE_BOUND_SECONDS)
    check((status == 0) == started, 'Kestrel exited with %r' % status)
    left = os.listdir(ui.sandbox.tmp)
    check(not left, 'temporary files left behind: %r' % left)


def scenario_download(ui):
    expect_start_look(ui, {GROUP: ('Status:', None), STATUS: ('Dloading list of servers...', None),
                           CANCEL: ('Cancel', '<Alt>c'), LINK: (LINK_EN, None)})
    check(ui.control(CANCEL).getState().contains(ui.pyatspi.STATE_FOCUSED), 'Cancel has the focus')
    ui.screenshot('start')
    # The mirror holds the body halfway: the status line and the bar stand still there.
    halfway = 'Read %d bytes (' % PAUSE_AT
    ui.wait_until('the halfway status',
                  lambda: ui.text(STATUS).startswith(halfway) and ui.text(STATUS).endswith('Kb/s)'))
    expected = (PAUSE_AT * 100 // loopback_mirrors.PACKAGE_SIZE) / 100
    ui.wait_until('the halfway bar at %r' % expected, lambda: ui.progress() == expected)
    ui.screenshot('progress')
    await_completion(ui)

    statuses = ui.status_texts()
    reads = [text for text in statuses if text.startswith('Read ')]
    check('Request sent' in statuses and statuses.index('Request sent') < statuses.index(reads[0]),
          'the connection steps come before the first block: %r' % statuses[:5])
    counts = [int(text.split()[1]) for text in reads]
    # Latest value wins: texts that came faster than the window draws are passed over.
    check(len(counts) >= 5 and counts == sorted(counts) and counts[-1] <= len(ui.mirrors.package),
          'byte counts %r' % counts)
    check(reads[0] == 'Read %d bytes' % counts[0] and any(text.endswith(' Kb/s)') for text in reads),
          'the speed follows once a second has passed: %r' % reads[:2])
    values = ui.progress_values()
    check(len(set(values)) >= 5 and values == sorted(values), 'the bar moved forward: %r' % values)
    expect_finished_look(ui, 'Download complete!', 'Close', '<Alt>c', 'Save setup package for later reuse', '<Alt>s')
    check(os.path.exists(ui.sandbox.marker), 'the package was started')
    ui.screenshot('complete')
    close_window(ui, lambda: ui.press(ui.control(CANCEL)))
    expect_clean_exit(ui, started=True)
    check(not ui.sandbox.runs('xdg-open') and not ui.sandbox.runs('browser'), 'no browser was opened')


def localized_scenario(start, finished, close_key):
    def scenario(ui):
        expect_start_look(ui, start)
        ui.screenshot('start')
        await_completion(ui)
        expect_finished_look(ui, *finished)
        ui.screenshot('complete')
        # The Close mnemonic on the keyboard, with the pointer over the dialog (no window manager:
        # the keyboard follows the pointer).
        gui.xdotool('mousemove', *ui.center(ui.control(STATUS)))
        close_window(ui, lambda: gui.xdotool('key', close_key))
        expect_clean_exit(ui, started=True)
    return scenario


scenario_texts_pl = localized_scenario(
    {GROUP: ('Status:', None), STATUS: ('Ściąganie listy serwerów...', None), CANCEL: ('Anuluj', '<Alt>a'),
     LINK: ('Kliknij TUTAJ jeżeli aplikacja ma problemy ze sciągnięciem instalatora', None)},
    ('Pobieranie zakończone!', 'Zamknij', '<Alt>z', 'Zapisz ściągnięty instalator by użyć go ponownie', '<Alt>a'),
    'alt+z')

scenario_texts_de = localized_scenario(
    {GROUP: ('Status:', None), STATUS: ('Server-Liste wird herruntergeladen...', None),
     CANCEL: ('Abbrechen', '<Alt>a'),
     LINK: ('Klicken Sie HIER, wenn das Programm Probleme beim Herunterladen des Installations-Packets hat', None)},
    ('Download vollständig!', 'Schliessen', '<Alt>s', 'Installations-Packet für spätere Wiederverwendung speichern',
     '<Alt>i'),
    'alt+s')


def save_package(ui, replace):
    target = os.path.join(ui.sandbox.saved, 'Quillon_Setup_FREE.exe')
    if replace:
        with open(target, 'wb') as existing:
            existing.write(b'an older copy')
    await_completion(ui)
    ui.press(ui.control(SAVE))
    chooser = ui.wait_until('the save chooser', lambda: ui.role(ui.pyatspi.ROLE_FILE_CHOOSER))
    field = ui.wait_until('its name field', lambda: ui.find(
        lambda node: node.getRole() == ui.pyatspi.ROLE_TEXT and ui.showing(node), chooser))
    check(field.queryText().getText(0, -1) == 'Quillon_Setup_FREE.exe', 'the offered name')
    field.queryEditableText().setTextContents(target)
    ui.screenshot('chooser')
    ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'Save', chooser))
    if replace:
        question = ui.wait_until('the replace question', lambda: ui.find(
            lambda node: node.getRole() in (ui.pyatspi.ROLE_ALERT, ui.pyatspi.ROLE_DIALOG) and
            ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'Replace', node) is not None))
        ui.screenshot('replace')
        check(open(target, 'rb').read() == b'an older copy', 'nothing replaced before the answer')
        ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'Replace', question))

    box = ui.wait_until('the saved box', lambda: ui.role(ui.pyatspi.ROLE_ALERT))
    check(box.name == 'Quillon setup', 'the box caption: %r' % box.name)
    check('File saved!' in ui.labels(box), 'the box text: %r' % ui.labels(box))
    ui.wait_until('the dialog hidden behind the box', lambda: not ui.showing(ui.role(ui.pyatspi.ROLE_FRAME)))
    ui.screenshot('saved')
    ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'OK', box))
    expect_clean_exit(ui, started=True)
    with open(target, 'rb') as saved:
        check(saved.read() == ui.mirrors.package, 'the saved file is the package')
    check(os.listdir(ui.sandbox.saved) == ['Quillon_Setup_FREE.exe'], 'only the package in the folder')


def scenario_save_new(ui):
    save_package(ui, replace=False)


def scenario_save_replace(ui):
    save_package(ui, replace=True)


def cancel_scenario(awaited, shot, bound):
    """Cancel once the status line reads `awaited`; the window must be gone within `bound` s."""
    def scenario(ui):
        ui.wait_until(shot, lambda: ui.text(STATUS).startswith(awaited))
        ui.screenshot(shot)
        cancel = ui.control(CANCEL)
        clicked = time.monotonic()
        ui.press(cancel)
        ui.wait_until('the window to go', ui.window_gone, seconds=CLOSE_BOUND_SECONDS + 3)
        gone = time.monotonic() - clicked
        print('window gone %.2f s after Cancel' % gone)
        check(gone <= bound, 'the window went %.2f s after Cancel, not within %.1f s' % (gone, bound))
        expect_cancelled(ui)
    return scenario


def expect_cancelled(ui):
    check('Aborting...' in ui.status_texts(), 'the status line said it is aborting: %r' % ui.status_texts()[-3:])
    expect_clean_exit(ui, started=False)
    check(not os.path.exists(ui.sandbox.marker), 'nothing was started')
    check(not ui.sandbox.runs('xdg-open') and not ui.sandbox.runs('browser'), 'no browser was opened')


# Blocks keep coming: the worker sees Cancel at the next one, and the dialog closes half a second
# after the worker has ended.
scenario_cancel = cancel_scenario('Read ', 'downloading', bound=2.0)
# The mirror stops sending after its first chunk, for longer than the test: the worker waits
# inside a read when Cancel comes, and Cancel wakes that wait, so the window goes as promptly as
# while blocks keep coming.
scenario_cancel_stalled = cancel_scenario('Read %d bytes' % loopback_mirrors.CHUNK, 'stalled', bound=2.0)


def scenario_fallback(ui):
    box = ui.wait_until('the error box', lambda: ui.role(ui.pyatspi.ROLE_ALERT))
    check(box.name == 'Kestrel', 'the box caption: %r' % box.name)
    check(TEXT_9 in ui.labels(box), 'the box text: %r' % ui.labels(box))
    ui.screenshot('box')
    check(not ui.sandbox.runs('xdg-open'), 'the page waits for the box')
    ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'OK', box))
    runs = ui.wait_until('the reload page to open', lambda: ui.sandbox.runs('xdg-open'))
    check(runs == [[ui.mirrors.reload_url]], 'the opener ran with %r' % runs)
    # Handed to the shell directly: the browser the desktop names is not asked.
    check(not ui.sandbox.runs('browser'), 'the registered browser was not used')
    check(not ui.mirrors.mirror.requests, 'no mirror was asked')
    ui.wait_until('the box to go', lambda: ui.role(ui.pyatspi.ROLE_ALERT) is None)
    check(ui.text(STATUS) == 'Dloading list of servers...' and ui.text(CANCEL) == 'Cancel',
          'the dialog stays as it was: %r, %r' % (ui.text(STATUS), ui.text(CANCEL)))
    ui.screenshot('after')
    close_window(ui, lambda: ui.press(ui.control(CANCEL)))
    expect_clean_exit(ui, started=False)


def link_scenario(opener):
    def scenario(ui):
        await_completion(ui)
        link = ui.control(LINK)
        check(link.parent.getRole() == ui.pyatspi.ROLE_LINK and link.parent.description == ui.mirrors.reload_url,
              'a link to %r: %r' % (link.parent.getRoleName(), link.parent.description))
        gui.xdotool('mousemove', *ui.center(link))
        ui.wait_until('the tooltip with the URL', lambda: len(gui.visible_windows(ui.kestrel.pid)) == 2)
        ui.screenshot('hot')
        gui.xdotool('click', 1)
        runs = ui.wait_until('the reload page to open', lambda: ui.sandbox.runs(opener))
        check(runs == [[ui.mirrors.reload_url]], '%s ran with %r' % (opener, runs))
        other = 'xdg-open' if opener == 'browser' else 'browser'
        check(not ui.sandbox.runs(other), '%s was not used' % other)
        gui.xdotool('mousemove', *ui.center(ui.control(STATUS)))
        ui.screenshot('visited')
        close_window(ui, lambda: ui.press(ui.control(CANCEL)))
        expect_clean_exit(ui, started=True)
    return scenario


def scenario_demo(ui):
    """What scripts/demo shows: the dead and the too small mirror skipped, the package started."""
    await_completion(ui)
    expect_finished_look(ui, 'Download complete!', 'Close', '<Alt>c', 'Save setup package for later reuse', '<Alt>s')
    ui.screenshot('complete')
    check('Quillon setup started (demo package).' in ui.kestrel.output(), 'the demo package ran: %r'
          % ui.kestrel.output())
    close_window(ui, lambda: ui.press(ui.control(CANCEL)))
    expect_clean_exit(ui, started=True)


# The desktop names no browser here, so without BROWSER the link falls back to the shell's
# opener; with it, the link runs the named browser itself.
scenario_link_browser = link_scenario('browser')
scenario_link_opener = link_scenario('xdg-open')

FAST = dict(bytes_per_second=2_000_000)
PAUSE_AT = 48 * loopback_mirrors.CHUNK
# Scenario: (LANG, mirror settings, BROWSER set)
SCENARIOS = {
    'download': ('C.UTF-8', dict(list_delay=1.0, delay=0.7, bytes_per_second=600_000, pause_at=PAUSE_AT, pause=2.0),
                 False),
    'texts_pl': ('pl_PL.UTF-8', dict(list_delay=1.0, **FAST), False),
    'texts_de': ('de_DE.UTF-8', dict(list_delay=1.0, **FAST), False),
    'save_new': ('C.UTF-8', FAST, False),
    'save_replace': ('C.UTF-8', FAST, False),
    'cancel': ('C.UTF-8', dict(bytes_per_second=50_000), False),
    'cancel_stalled': ('C.UTF-8', dict(bytes_per_second=1_000_000, pause_at=loopback_mirrors.CHUNK,
                                       pause=SCENARIO_SECONDS), False),
    'fallback': ('C.UTF-8', dict(list_text='1 {mirror}\r\n'), True),  # a list without its end marker
    'link_browser': ('C.UTF-8', FAST, True),
    'link_opener': ('C.UTF-8', FAST, False),
    'demo': ('C.UTF-8', None, False),  # the project's demo mirrors
}


# ---------------------------------------------------------------- running one scenario

def inner(kestrel_path, scenario, shots, root, demo_mirrors):
    import pyatspi
    lang, mirror_settings, with_browser = SCENARIOS[scenario]
    sandbox = gui.Sandbox(root)
    if mirror_settings is None:
        mirrors = loopback_mirrors.DemoMirrors(demo_mirrors)
    else:
        mirrors = loopback_mirrors.Mirrors(loopback_mirrors.package(sandbox.marker), **mirror_settings)
    env = sandbox.environment(dict(os.environ), lang, mirrors.host, with_browser)
    ui = None
    try:
        ui = gui.Ui(pyatspi, kestrel_path, env, sandbox, mirrors, shots, 'kestrel_' + scenario)
        globals()['scenario_' + scenario](ui)
        check(not ui.failures, '; '.join(ui.failures))
    except Failure as failure:
        print('FAILED %s: %s' % (scenario, failure))
        if ui is not None:
            print('Kestrel output:\n' + ui.kestrel.output())
        return 1
    finally:
        if ui is not None:
            ui.kestrel.stop()
        mirrors.close()
    print('passed %s' % scenario)
    return 0


def outer(kestrel_path, scenario, shots, demo_mirrors=''):
    if shutil.which('Xvfb') is None:
        print('Xvfb is not installed: skipped')
        return SKIPPED
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='kestrel-e2e-') as root:
        xvfb, display = gui.start_xvfb()
        inner_run = None
        try:
            env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'DISPLAY': display}
            command = ['dbus-run-session', '--', '/usr/bin/python3', os.path.abspath(__file__),
                       '--inner', kestrel_path, scenario, shots, root, demo_mirrors]
            # A group of its own, so that a scenario that overruns is ended with all it started.
            inner_run = subprocess.Popen(command, env=env, start_new_session=True)
            return inner_run.wait(SCENARIO_SECONDS)
        except subprocess.TimeoutExpired:
            print('FAILED %s: not done within %d s' % (scenario, SCENARIO_SECONDS))
            return 1
        finally:
            if inner_run is not None and inner_run.poll() is None:
                os.killpg(inner_run.pid, signal.SIGKILL)
                inner_run.wait()
            xvfb.terminate()
            xvfb.wait()


def main(argv):
    if len(argv) == 7 and argv[1] == '--inner':
        return inner(*argv[2:])
    # The demo mirrors program is given for the scenario that runs against it, and only then.
    if len(argv) not in (4, 5) or argv[2] not in SCENARIOS or (SCENARIOS[argv[2]][1] is None) != (len(argv) == 5):
        print(__doc__)
        print('scenarios: ' + ' '.join(SCENARIOS))
        return 2
    try:
        return outer(*argv[1:])
    except Failure as failure:
        print('FAILED: %s' % failure)
        return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
