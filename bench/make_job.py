#!/usr/bin/env python3
"""Writes a large, realistic PostScript job for the benchmarks.

Usage: make_job.py OUT SIZE_MB   (OUT "-" writes to standard output)

The job has a full header, a prolog with a page-end procedure the watermark
hooks, a setup section with every feature block the filter rewrites, and
pages mixing text drawing with binary image data.
"""
import os
import sys

HEADER = b"""%!PS-Adobe-3.0
%%Title: bench.ps
%%Creator: velfilter bench
%%For: bench
%%Pages: (atend)
%%EndComments
/Title (bench) def
/For (bench) def
/Pages 0 def
%%BeginProlog
/pgsave 0 def
/bp { /pgsave save def } bind def
/ep{pgsave restore showpage}def
%%EndProlog
%%BeginSetup
[{
%%BeginFeature: *VRCollate On
<< /Collate true >> setpagedevice
<< /HoldType 0 /HoldKey (6283) >> pop pop pop
<< /Destination [0000] >> pop
%%EndFeature
} stopped cleartomark
[{
%%BeginFeature: *InputSlot Tray1
<</ManualFeed false /MediaPosition 1>> setpagedevice
%%EndFeature
} stopped cleartomark
[{
%%BeginFeature: *Duplex None
<</Duplex false>> setpagedevice
%%EndFeature
} stopped cleartomark
[{
%%BeginFeature: *ManagementNumber
(0000) statusdict /setmanagementnumber get exec
%%EndFeature
} stopped cleartomark
[{
%%BeginFeature: *CoverMediaType Thick
<</MediaType (Thick)>> setpagedevice
%%EndFeature
} stopped cleartomark
[{
%%BeginFeature: *MediaType Plain
<</MediaType (Plain)>> setpagedevice
%%EndFeature
} stopped cleartomark
[{
%%BeginFeature: *TransMediaType Plain
<</MediaType (Plain)>> setpagedevice
%%EndFeature
} stopped cleartomark
[{
%%BeginFeature: *PageMediaType Color
<</MediaType (Color)>> setpagedevice
%%EndFeature
} stopped cleartomark
%%EndSetup
"""


def page(number: int, blob: bytes) -> bytes:
    text = b"".join(
        b"72 %d moveto (Line %d of page %d: the quick brown fox jumps over the lazy dog) show\n"
        % (720 - 12 * k, k, number) for k in range(40))
    image = (b"gsave 72 72 translate 64 64 scale 64 64 8 [64 0 0 64 0 0] currentfile image\n"
             + blob + b"\ngrestore\n")
    return (b"%%%%Page: %d %d\nbp\n/Helvetica findfont 10 scalefont setfont\n" % (number, number)
            + text + b"%%BeginData: 4096 Binary Bytes\n" + image + b"%%EndData\nep\n")


def main() -> None:
    out, size_mb = sys.argv[1], int(sys.argv[2])
    target = size_mb * 1024 * 1024
    blobs = [os.urandom(36 * 1024) for _ in range(8)]
    written = 0
    number = 0
    with (open(out, "wb") if out != "-" else os.fdopen(1, "wb", closefd=False)) as f:
        f.write(HEADER)
        while written < target:
            number += 1
            chunk = page(number, blobs[number % len(blobs)])
            f.write(chunk)
            written += len(chunk)
        f.write(b"%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n" % number)
    print(number, file=sys.stderr if out == "-" else sys.stdout)


if __name__ == "__main__":
    main()
