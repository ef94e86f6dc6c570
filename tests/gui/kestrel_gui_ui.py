"""What the window's end-to-end tests use to run Kestrel and to see and drive its window: a
private X server, the program's sandbox and environment, the accessibility tree with the
events the program sends on it, screenshots, and xdotool for keys and pointer.
"""
import os
import subprocess
import time

# Re-exported for the scenarios.
from gui_session import AccessibleTree, Failure, check, poll_until, start_xvfb, visible_windows, xdotool  # noqa: F401

WAIT_SECONDS = 15
END_OF_RUN = '--end of run--'


class Sandbox:
    """The folders Kestrel lives in during one scenario, and the stand-ins it may run."""

    def __init__(self, root):
        self.root = root
        for folder in ('bin', 'tmp', 'home', 'config', 'data', 'cache', 'saved', 'runtime'):
            os.makedirs(os.path.join(root, folder), mode=0o700)
        self.bin, self.tmp, self.saved = (os.path.join(root, name) for name in ('bin', 'tmp', 'saved'))
        self.marker = os.path.join(root, 'package-ran')
        for name in ('xdg-open', 'browser'):
            path = os.path.join(self.bin, name)
            # Builtins only; each run appended in one write.
            with open(path, 'w') as script:
                script.write('#!/bin/sh\nrun=\nfor a in "$@"; do run="$run$a\n"; done\n'
                             "printf '%%s%%s\\n' \"$run\" '%s' >> '%s.record'\n" % (END_OF_RUN, path))
            os.chmod(path, 0o700)

    def environment(self, inherited, lang, server_host, with_browser):
        env = {
            'DISPLAY': inherited['DISPLAY'],
            'DBUS_SESSION_BUS_ADDRESS': inherited['DBUS_SESSION_BUS_ADDRESS'],
            'PATH': self.bin + ':/usr/bin:/bin',
            'HOME': os.path.join(self.root, 'home'),
            'XDG_RUNTIME_DIR': os.path.join(self.root, 'runtime'),
            'XDG_CONFIG_HOME': os.path.join(self.root, 'config'),
            'XDG_DATA_HOME': os.path.join(self.root, 'data'),
            'XDG_CACHE_HOME': os.path.join(self.root, 'cache'),
            'TMPDIR': self.tmp,
            'LANG': lang,
            'KESTREL_SERVER_HOST': server_host,
            'GDK_BACKEND': 'x11',
            'GTK_THEME': 'Adwaita',
            'GSETTINGS_BACKEND': 'memory',
        }
        if with_browser:
            env['BROWSER'] = 'browser'
        return env

    def runs(self, name):
        """The completed runs of a stand-in, each the list of its arguments."""
        try:
            with open(os.path.join(self.bin, name + '.record')) as record:
                lines = record.read().splitlines()
        except FileNotFoundError:
            return []
        runs, current = [], []
        for line in lines:
            if line == END_OF_RUN:
                runs.append(current)
                current = []
            else:
                current.append(line)
        return runs


class Kestrel:
    def __init__(self, path, env, log_path):
        self.log_path = log_path
        # Started in its home, which is where the save chooser opens.
        with open(log_path, 'wb') as log:
            self.process = subprocess.Popen([path], env=env, cwd=env['HOME'], stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    def wait_exit(self, seconds):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def output(self):
        with open(self.log_path, errors='replace') as log:
            return log.read()


class Ui(AccessibleTree):
    """Kestrel's window as the accessibility bus shows it, with the events it sent."""

    def __init__(self, pyatspi, kestrel_path, env, sandbox, mirrors, shots, name):
        from gi.repository import GLib
        super().__init__(pyatspi)
        self.context = GLib.MainContext.default()
        self.sandbox = sandbox
        self.mirrors = mirrors
        self.shots = shots
        self.name = name
        self.events = []
        self.failures = []
        # Listening before the program starts: it asks at start-up which events anyone wants.
        pyatspi.Registry.registerEventListener(self._record, 'object:text-changed:insert',
                                               'object:property-change:accessible-value')
        self.kestrel = Kestrel(kestrel_path, env, os.path.join(sandbox.root, 'kestrel.log'))
        self.app = self.wait_until('Kestrel on the accessibility bus', self._find_app)
        self.wait_until('its window', lambda: self.showing(self.role(pyatspi.ROLE_FRAME)))
        self.status_path = self.control(1002).path
        self.progress_path = self.control(1001).path

    def expect(self, condition, message):
        """A check whose failure is reported at the end: the scenario goes on to check the rest."""
        if not condition:
            self.failures.append(message)

    def _record(self, event):
        # Nothing here asks the program: it may be busy or gone by the time its event is read.
        # Only the value of a progress event has to be asked for.
        if event.type.startswith('object:text-changed'):
            self.events.append((event.source.path, event.any_data))
            return
        try:
            self.events.append((event.source.path, event.source.queryValue().currentValue))
        except Exception:
            pass

    def _find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == self.kestrel.pid:
                return app
        return None

    def pump(self):
        while self.context.iteration(False):
            pass

    def wait_until(self, what, probe, seconds=WAIT_SECONDS):
        """Polls `probe` with the accessibility events pumped, giving up if Kestrel exits."""
        def pumped():
            self.pump()
            return probe()

        def still_running():
            if self.kestrel.process.poll() is not None and what != 'the window to go':
                raise Failure('Kestrel exited (%r) while waiting for %s' % (self.kestrel.process.returncode, what))

        return poll_until(what, pumped, seconds, 0.02, after_miss=still_running)

    def watch(self, seconds):
        """Takes in what the program sends for a while: for texts that may still come."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump()
            time.sleep(0.02)

    def status_texts(self):
        self.pump()
        return [data for path, data in self.events if path == self.status_path and data]

    def progress_values(self):
        self.pump()
        return [data for path, data in self.events if path == self.progress_path]

    def labels(self, root):
        return [node.name for node in self.find_all(lambda node: node.getRole() == self.pyatspi.ROLE_LABEL, root)]

    def key_binding(self, control_id):
        action = self.control(control_id).queryAction()
        return action.getKeyBinding(0) if action.nActions else None

    def progress(self):
        return self.control(1001).queryValue().currentValue

    def window_gone(self):
        return not visible_windows(self.kestrel.pid)

    def screenshot(self, step):
        self.grab_screen(os.path.join(self.shots, '%s-%s.png' % (self.name, step)), self.pump)
