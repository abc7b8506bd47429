"""What the checks of files that carry control bytes share: the caret notation a text taken
from a file is printed in (as cat -v writes it: ^[ for ESC, ^? for DEL, M-^E for U+0085 or a
byte that is not part of valid UTF-8; valid UTF-8 stays as it is), and the search of an output
for what must never reach a terminal."""
import re

_C1 = re.compile(rb'\xc2[\x80-\x9f]')


def _caret_byte(b):
    out = ''
    if b >= 0x80:
        out = 'M-'
        b &= 0x7F
    if b < 0x20:
        return out + '^' + chr(b + 0x40)
    if b == 0x7F:
        return out + '^?'
    return out + chr(b)


def caret(data):
    """The text of the bytes data as printed: controls, DEL, C1 controls and bytes outside
    valid UTF-8 in caret notation."""
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        if 0x20 <= b < 0x7F:
            out.append(chr(b))
            i += 1
            continue
        if b >= 0xC2:
            n = 2 if b <= 0xDF else 3 if b <= 0xEF else 4 if b <= 0xF4 else 0
            try:
                ch = data[i:i + n].decode('utf-8') if n else None
            except UnicodeDecodeError:
                ch = None
            if ch is not None and len(ch) == 1:
                cp = ord(ch)
                if 0x80 <= cp <= 0x9F:
                    out.append(_caret_byte(cp))
                else:
                    out.append(ch)
                i += n
                continue
        out.append(_caret_byte(b))
        i += 1
    return ''.join(out)


def unsafe_bytes(output):
    """The offsets in output (bytes) of a C0 control other than tab and line feed, a DEL or a
    UTF-8 C1 control."""
    bad = [i for i, b in enumerate(output) if (b < 0x20 and b not in (9, 10)) or b == 0x7F]
    bad += [m.start() for m in _C1.finditer(output)]
    return sorted(bad)


def describe_unsafe(name, output):
    """A problem text for an output holding unsafe bytes, or None."""
    bad = unsafe_bytes(output)
    if not bad:
        return None
    at = bad[0]
    return '%s: %d unsafe bytes in the output, the first at %d: %r' % (name, len(bad), at, output[max(0, at - 20):at + 20])
