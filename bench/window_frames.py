#!/usr/bin/env python3
"""Watches the wallet window on a virtual display's framebuffer (Xvfb -fbdir, an XWD file kept
current by the server) and notes, in seconds since the epoch:
  mapped   the first frame in which the window's area is not the black root any more;
  painted  the first frame with the node pill's green status dot (a status painted);
  white    how many frames showed a mostly white window before the status was painted.
usage: window_frames.py FRAMEBUFFER X Y WIDTH HEIGHT TIMEOUT_SECONDS
Prints "mapped=<t> painted=<t> white=<n>" (a time is 0 when it never came)."""
import mmap
import struct
import sys
import time

GREEN = bytes((0x80, 0xDE, 0x4A))  # #4ade80 as blue, green, red


def main():
    path, x0, y0, w, h, timeout = sys.argv[1], *map(int, sys.argv[2:6]), float(sys.argv[6])
    with open(path, "rb") as f:
        fb = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    head = struct.unpack(">25I", fb[:100])
    header_size, byte_order, bpp, stride, ncolors = head[0], head[7], head[11], head[12], head[19]
    if bpp != 32 or byte_order != 0:
        sys.exit("unexpected framebuffer layout (%d bits per pixel, byte order %d)" % (bpp, byte_order))
    data = header_size + ncolors * 12

    def pixel(x, y):
        at = data + y * stride + x * 4
        b, g, r = fb[at], fb[at + 1], fb[at + 2]
        return r, g, b

    grid = [(x0 + w * i // 4, y0 + h * j // 4) for i in (1, 2, 3) for j in (1, 2, 3)]
    # The dot sits in the header's right half: 4 green pixels in a row on 3 rows running (text
    # in the same green is never that thick).
    band = range(y0, y0 + min(h, 90))

    def dot_shown():
        run = 0
        for y in band:
            row = fb[data + y * stride + (x0 + w // 2) * 4:data + y * stride + (x0 + w) * 4]
            # The fourth byte of a pixel is padding of any value.
            at = row.find(GREEN)
            found = False
            while at != -1:
                if at % 4 == 0 and all(row[at + 4 * i:at + 4 * i + 3] == GREEN for i in (1, 2, 3)):
                    found = True
                    break
                at = row.find(GREEN, at + 1)
            run = run + 1 if found else 0
            if run >= 3:
                return True
        return False

    mapped = painted = 0.0
    white = 0
    end = time.time() + timeout
    while time.time() < end:
        now = time.time()
        pixels = [pixel(x, y) for x, y in grid]
        if not mapped and sum(1 for p in pixels if p != (0, 0, 0)) >= 5:
            mapped = now
        if mapped:
            if sum(1 for p in pixels if min(p) > 200) >= 5:
                white += 1
            if dot_shown():
                painted = now
                break
        time.sleep(0.004)
    print("mapped=%.6f painted=%.6f white=%d" % (mapped, painted, white))


if __name__ == "__main__":
    main()
