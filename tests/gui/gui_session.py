"""What every window test driver needs: a private X server, xdotool, and the accessibility tree
of the program under test with a stable screenshot of the screen.
"""
import ctypes
import os
import signal
import subprocess
import time

PR_SET_PDEATHSIG = 1


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll_until(what, probe, seconds, interval, after_miss=None):
    """Polls `probe` (something only observable by asking) until it gives a true value, which it
    returns. `after_miss`, when given, runs after each miss and may give up by raising Failure."""
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
        except Exception as error:  # the tree changes under our feet while widgets come and go
            last = error
        if last and not isinstance(last, Exception):
            return last
        if after_miss:
            after_miss()
        time.sleep(interval)
    raise Failure('timed out after %ds waiting for %s (last seen: %r)' % (seconds, what, last))


def end_with_parent():
    """In a child before exec: it gets SIGTERM when this driver dies, even when killed."""
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_xvfb():
    """Xvfb on a display of its own choosing; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24',
                             '-nolisten', 'tcp', '-noreset'],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
    os.close(write_end)
    number = b''
    with os.fdopen(read_end, 'rb') as reader:
        while not number.endswith(b'\n'):
            byte = reader.read(1)
            if not byte:
                break
            number += byte
    if not number.strip():
        xvfb.kill()
        xvfb.wait()
        raise Failure('Xvfb did not report a display')
    return xvfb, ':' + number.decode().strip()


def xdotool(*arguments):
    subprocess.run(['xdotool'] + [str(argument) for argument in arguments], check=True, timeout=10)


def visible_windows(pid):
    found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)],
                           capture_output=True, text=True, timeout=10)
    return found.stdout.split()


class AccessibleTree:
    """The program's accessibility tree (`self.app`, set by the subclass) and the screen."""

    def __init__(self, pyatspi):
        self.pyatspi = pyatspi
        self.app = None

    def find_all(self, predicate, root=None):
        found = []
        stack = [root or self.app]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            try:
                if predicate(node):
                    found.append(node)
                stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
            except Exception:  # the tree changes under our feet while widgets come and go
                continue
        return found

    def find(self, predicate, root=None):
        found = self.find_all(predicate, root)
        return found[0] if found else None

    def control(self, control_id):
        """The accessible that shows a dialog control's content."""
        description = 'kestrel-control-%d' % control_id
        nodes = self.find_all(lambda node: node.description == description)
        # The inner widget (label, image) is the deepest of those that share the description.
        return nodes[-1] if nodes else None

    def role(self, role, name=None, root=None):
        return self.find(lambda node: node.getRole() == role and (name is None or node.name == name), root)

    def showing(self, node):
        return node is not None and node.getState().contains(self.pyatspi.STATE_SHOWING)

    def text(self, control_id):
        node = self.control(control_id)
        return node.name if node is not None else None

    def press(self, node):
        action = node.queryAction()
        for index in range(action.nActions):
            if action.getName(index) in ('click', 'press', 'activate'):
                action.doAction(index)
                return
        action.doAction(0)

    def extents(self, node):
        return node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)

    def center(self, node):
        extents = self.extents(node)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def grab_screen(self, path, between_grabs=lambda: None):
        """Grabs the screen until two grabs agree (the picture can lag the tree), trimmed to what is shown."""
        previous = None
        for _ in range(20):
            between_grabs()
            grab = subprocess.run(['import', '-window', 'root', 'png:-'], capture_output=True, check=True,
                                  timeout=20).stdout
            if grab == previous:
                break
            previous = grab
            time.sleep(0.1)
        subprocess.run(['convert', 'png:-', '-trim', '+repage', path], input=previous, check=True, timeout=20)
