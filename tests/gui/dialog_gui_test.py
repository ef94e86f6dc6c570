#!/usr/bin/python3
"""Dialog 102 on the GTK host, seen and driven as a user would: a private X server, a private
session bus with the accessibility bus on it, the demo program (gtk_dialog_demo) and its
widgets found through the accessibility tree, keys and clicks through xdotool.

Usage: dialog_gui_test.py DEMO SCENARIO SCREENSHOT_DIR
Exit status 0 passed, 1 failed, 77 skipped (no Xvfb on this machine). Each scenario leaves
SCREENSHOT_DIR/SCENARIO*.png behind.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from gui_session import AccessibleTree, Failure, check, end_with_parent, poll_until, start_xvfb, visible_windows, xdotool

SKIPPED = 77
WAIT_SECONDS = 15

# Scenario: (the demo's scenario, LANG)
SCENARIOS = {
    'texts_en': ('idle', 'C.UTF-8'),
    'texts_pl': ('idle', 'pl_PL.UTF-8'),
    'texts_de': ('completed', 'de_DE.UTF-8'),
    'download': ('download', 'C.UTF-8'),
    'message_box': ('message_box', 'C.UTF-8'),
    'save': ('completed', 'C.UTF-8'),
    'link': ('idle', 'C.UTF-8'),
    'escape': ('idle', 'C.UTF-8'),
}


# ---------------------------------------------------------------- outside the session bus

def hermetic_env(root, display, lang):
    env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'DISPLAY': display, 'LANG': lang,
           'GDK_BACKEND': 'x11', 'GTK_THEME': 'Adwaita', 'GSETTINGS_BACKEND': 'memory'}
    for name in ('HOME', 'XDG_RUNTIME_DIR', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_DATA_HOME'):
        path = os.path.join(root, name.lower())
        os.makedirs(path, mode=0o700)
        env[name] = path
    return env


def outer(demo, scenario, shots):
    if shutil.which('Xvfb') is None:
        print('Xvfb is not installed: skipped')
        return SKIPPED
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='kestrel-gui-') as root:
        xvfb, display = start_xvfb()
        try:
            env = hermetic_env(root, display, SCENARIOS[scenario][1])
            inner_command = ['dbus-run-session', '--', sys.executable, os.path.abspath(__file__),
                             '--inner', demo, scenario, shots, root]
            return subprocess.run(inner_command, env=env, timeout=120, preexec_fn=end_with_parent).returncode
        finally:
            xvfb.terminate()
            xvfb.wait()


# ---------------------------------------------------------------- inside the session bus

class Demo:
    """The demo program; its standard output lines are collected as they come."""

    def __init__(self, path, scenario, env):
        self.process = subprocess.Popen([path, scenario], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, env=env, preexec_fn=end_with_parent)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip('\n'))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def expect(self, wanted):
        """Waits for an output line that starts with `wanted`; returns it."""
        deadline = time.monotonic() + WAIT_SECONDS
        with self.changed:
            while True:
                for line in self.lines:
                    if line is not None and line.startswith(wanted):
                        self.lines.remove(line)
                        return line
                if None in self.lines:
                    raise Failure('the demo ended before printing %r; it printed %r' % (wanted, self.lines))
                if not self.changed.wait(max(0.0, deadline - time.monotonic())):
                    raise Failure('no %r within %ds; printed so far %r' % (wanted, WAIT_SECONDS, self.lines))

    def say(self, line):
        self.process.stdin.write(line + '\n')
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def wait_until(what, probe):
    return poll_until(what, probe, WAIT_SECONDS, 0.05)


class Ui(AccessibleTree):
    """The demo's accessibility tree and the screen."""

    def __init__(self, pyatspi, pid, shots, scenario):
        super().__init__(pyatspi)
        self.pid = pid
        self.shots = shots
        self.scenario = scenario
        self.app = wait_until('the demo on the accessibility bus', self._find_app)

    def _find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def screenshot(self, step=''):
        name = self.scenario + ('-' + step if step else '') + '.png'
        self.grab_screen(os.path.join(self.shots, name))


# Control ids of dialog 102.
CANCEL, PROGRESS, STATUS, SAVE, LINK, GROUP, ARROW = 2, 1001, 1002, 1003, 1004, 1005, 1006


def scenario_texts_en(ui, demo, root):
    check(ui.role(ui.pyatspi.ROLE_FRAME).name == 'Quillon setup (download phase) (FREEWARE)', 'title')
    expected = {GROUP: 'Status:', STATUS: 'Dloading list of servers...', CANCEL: 'Cancel',
                LINK: 'Click HERE if this application has problems downloading  setup package'}
    for control_id, text in expected.items():
        check(ui.text(control_id) == text, 'control %d reads %r, not %r' % (control_id, ui.text(control_id), text))
    check(ui.showing(ui.control(PROGRESS)), 'the progress bar is shown')
    check(ui.control(PROGRESS).queryValue().currentValue == 0, 'the progress bar starts empty')
    check(not ui.showing(ui.control(SAVE)), 'the Save button is hidden')
    check(not ui.showing(ui.control(ARROW)), 'the arrow is hidden')
    check(ui.control(CANCEL).getState().contains(ui.pyatspi.STATE_FOCUSED), 'Cancel has the focus')
    ui.screenshot()


def scenario_texts_pl(ui, demo, root):
    # Windows-1250 bytes of the Polish texts shown as the right characters.
    check(ui.text(STATUS) == 'Ściąganie listy serwerów...', 'Polish status: %r' % ui.text(STATUS))
    check(ui.text(CANCEL) == 'Anuluj', 'Polish Cancel: %r' % ui.text(CANCEL))
    check(ui.text(LINK) == 'Kliknij TUTAJ jeżeli aplikacja ma problemy ze sciągnięciem instalatora',
          'Polish link: %r' % ui.text(LINK))
    check(ui.text(GROUP) == 'Status:', 'group box')
    ui.screenshot()
    # "&Anuluj": Alt+A is the Cancel command.
    xdotool('key', 'alt+a')
    demo.expect('command 2')
    demo.expect('result 2')


def scenario_texts_de(ui, demo, root):
    demo.expect('done')
    wait_until('the finished look', lambda: ui.text(STATUS) == 'Download vollständig!')
    wait_until('German Close', lambda: ui.text(CANCEL) == 'Schliessen')
    wait_until('Save offered', lambda: ui.showing(ui.control(SAVE)))
    check(ui.text(SAVE) == 'Installations-Packet für spätere Wiederverwendung speichern',
          'German Save: %r' % ui.text(SAVE))
    wait_until('the progress bar hidden', lambda: not ui.showing(ui.control(PROGRESS)))
    demo.expect('arrow lit')
    ui.screenshot()


def scenario_download(ui, demo, root):
    line = demo.expect('sent, status reads ')
    last = 'Read %d bytes (1234.5 Kb/s)' % (5000 * 2048)
    check(line.endswith(last), 'a send after the updates reads the last text: %r' % line)
    wait_until('the last status text', lambda: ui.text(STATUS) == last)
    # The bar's accessible value is its fraction.
    wait_until('the full bar', lambda: ui.control(PROGRESS).queryValue().currentValue == 1.0)
    ui.screenshot('progress')
    demo.say('finish')
    demo.expect('done')
    wait_until('the finished look', lambda: ui.text(STATUS) == 'Download complete!')
    wait_until('the progress bar hidden', lambda: not ui.showing(ui.control(PROGRESS)))
    wait_until('Cancel relabelled Close', lambda: ui.text(CANCEL) == 'Close')
    wait_until('Save offered', lambda: ui.showing(ui.control(SAVE)))
    demo.expect('arrow lit')
    wait_until('the arrow', lambda: ui.showing(ui.control(ARROW)))
    ui.screenshot('complete')


def scenario_message_box(ui, demo, root):
    alert = wait_until('the message box', lambda: ui.role(ui.pyatspi.ROLE_ALERT))
    texts = [node.name for node in ui.find_all(lambda node: node.getRole() == ui.pyatspi.ROLE_LABEL, alert)]
    check(any(text.startswith('Error while getting a list of available mirrors.') for text in texts),
          'the box shows the text: %r' % texts)
    check(alert.name == 'Kestrel', 'the box has its caption: %r' % alert.name)
    ui.screenshot()
    ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'OK', alert))
    demo.expect('box answered 1')
    wait_until('the box to go', lambda: ui.role(ui.pyatspi.ROLE_ALERT) is None)


def save_as(ui, demo, name, screenshot=None):
    """Presses Save, types `name` into the chooser and presses its Save; returns the chooser."""
    ui.press(ui.control(SAVE))
    chooser = wait_until('the save chooser', lambda: ui.role(ui.pyatspi.ROLE_FILE_CHOOSER))
    field = wait_until('the name field', lambda: ui.find(
        lambda node: node.getRole() == ui.pyatspi.ROLE_TEXT and ui.showing(node), chooser))
    check(field.queryText().getText(0, -1) == 'Quillon_Setup_FREE.exe', 'the offered name')
    field.queryEditableText().setTextContents(name)
    if screenshot:
        ui.screenshot(screenshot)
    ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'Save', chooser))
    return chooser


def confirm_replace(ui):
    question = wait_until('the replace question', lambda: ui.find(
        lambda node: node.getRole() in (ui.pyatspi.ROLE_ALERT, ui.pyatspi.ROLE_DIALOG) and
        ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'Replace', node) is not None))
    ui.screenshot('replace')
    ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'Replace', question))


def scenario_save(ui, demo, root):
    demo.expect('done')
    wait_until('Save offered', lambda: ui.showing(ui.control(SAVE)))
    target = os.path.join(root, 'Quillon_Setup_FREE.exe')
    # A new file.
    save_as(ui, demo, target, 'chooser')
    check(demo.expect('saved ') == 'saved ' + target, 'the chosen path comes back')
    # An existing file: the chooser asks before replacing it.
    with open(target, 'w') as existing:
        existing.write('old')
    save_as(ui, demo, target)
    confirm_replace(ui)
    check(demo.expect('saved ') == 'saved ' + target, 'replacing comes back with the path')
    # A name typed without an extension gets ".exe"; replacing that existing file is asked too.
    save_as(ui, demo, os.path.join(root, 'Quillon_Setup_FREE'))
    confirm_replace(ui)
    check(demo.expect('saved ') == 'saved ' + target, 'the default extension is added')
    # Dismissed.
    ui.press(ui.control(SAVE))
    chooser = wait_until('the save chooser', lambda: ui.role(ui.pyatspi.ROLE_FILE_CHOOSER))
    ui.press(ui.role(ui.pyatspi.ROLE_PUSH_BUTTON, 'Cancel', chooser))
    demo.expect('save dismissed')


def scenario_link(ui, demo, root):
    link = ui.control(LINK)
    check(link.parent.getRole() == ui.pyatspi.ROLE_LINK, 'the clickable static is a link to assistive tools')
    x, y = ui.center(link)
    xdotool('mousemove', x, y)
    demo.expect('hot')
    # The tooltip's text is what the link's accessible description reads; the tooltip itself
    # is a second window of the program on the screen.
    wait_until('the tooltip text', lambda: ui.control(LINK).parent.description == 'http://127.0.0.1/reload')
    wait_until('the tooltip window', lambda: len(visible_windows(demo.process.pid)) == 2)
    ui.screenshot('hot')
    xdotool('click', 1)
    demo.expect('clicked 1')
    # Away from the link but over the dialog: without a window manager the keyboard follows
    # the pointer.
    xdotool('mousemove', *ui.center(ui.control(STATUS)))
    demo.expect('left')
    # Reachable with Tab from Cancel, opened with Enter and with Space.
    xdotool('key', 'Tab')
    wait_until('the link to take the focus',
               lambda: ui.control(LINK).parent.getState().contains(ui.pyatspi.STATE_FOCUSED))
    xdotool('key', 'Return')
    demo.expect('clicked 2')
    xdotool('key', 'space')
    demo.expect('clicked 3')
    ui.screenshot('visited')


def scenario_escape(ui, demo, root):
    xdotool('key', 'Escape')
    demo.expect('command 2')
    demo.expect('destroy')
    demo.expect('result 2')


def inner(demo_path, scenario, shots, root):
    import pyatspi
    demo = Demo(demo_path, SCENARIOS[scenario][0], dict(os.environ))
    try:
        demo.expect('ready')
        ui = Ui(pyatspi, demo.process.pid, shots, scenario)
        wait_until('the dialog on the bus', lambda: ui.role(pyatspi.ROLE_FRAME))
        globals()['scenario_' + scenario](ui, demo, root)
    except Failure as failure:
        print('FAILED %s: %s' % (scenario, failure))
        return 1
    finally:
        demo.stop()
    print('passed %s' % scenario)
    return 0


def main(argv):
    if len(argv) == 6 and argv[1] == '--inner':
        return inner(*argv[2:])
    if len(argv) != 4 or argv[2] not in SCENARIOS:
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
