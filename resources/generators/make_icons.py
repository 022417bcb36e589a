#!/usr/bin/python3
"""Writes menu.svg and save.svg, the preset strip's two icons.

Fills are pure black: the icon button recolours exactly 0xff000000, so any other shade would
stay black on the dark interface.
"""

import pathlib
import sys

MENU = """<svg xmlns="http://www.w3.org/2000/svg" width="59" height="65" viewBox="0 0 59 65">
<path fill="#000000" d="M4.5 12h50a4.5 4.5 0 0 1 0 9h-50a4.5 4.5 0 0 1 0-9z\
M4.5 28h50a4.5 4.5 0 0 1 0 9h-50a4.5 4.5 0 0 1 0-9z\
M4.5 44h50a4.5 4.5 0 0 1 0 9h-50a4.5 4.5 0 0 1 0-9z"/>
</svg>
"""

# A floppy disk: body with a clipped corner, the shutter and the label cut out (even-odd).
SAVE = """<svg xmlns="http://www.w3.org/2000/svg" width="66" height="65" viewBox="0 0 66 65">
<path fill="#000000" fill-rule="evenodd" d="M8 3h42l13 13v38a8 8 0 0 1-8 8H8a8 8 0 0 1-8-8V11a8 8 0 0 1 8-8z\
M14 9v15a3 3 0 0 0 3 3h26a3 3 0 0 0 3-3V9z\
M35 12h6v11h-6z\
M13 36a3 3 0 0 0-3 3v17h46V39a3 3 0 0 0-3-3z"/>
<path fill="#000000" d="M18 43h30v3H18zM18 49h30v3H18z"/>
</svg>
"""


def main(out_dir):
    out = pathlib.Path(out_dir)
    (out / "menu.svg").write_text(MENU)
    (out / "save.svg").write_text(SAVE)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
