#!/usr/bin/env python3
"""Closes an X window as a window manager's close button does: sends it the
WM_DELETE_WINDOW message of WM_PROTOCOLS (a virtual display has no window
manager to do it). libX11 through ctypes, so nothing beyond Python is needed.
Usage: close_window.py WINDOW_ID   (decimal or 0x hex, as xwininfo shows it)"""
import ctypes
import sys

CLIENT_MESSAGE = 33


class ClientMessage(ctypes.Structure):
    """XClientMessageEvent, padded to the size of an XEvent (24 longs)."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def main():
    if len(sys.argv) != 2:
        sys.exit("close_window.py: usage: close_window.py WINDOW_ID (as xwininfo shows it)")
    try:
        window = int(sys.argv[1], 0)
    except ValueError:
        sys.exit(f"close_window.py: {sys.argv[1]!r} is no window id; give one as xwininfo shows it (0x600008)")
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("close_window.py: the X display named by DISPLAY cannot be opened; set DISPLAY to a running one")
    event = ClientMessage(type=CLIENT_MESSAGE, window=window, format=32)
    event.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.l[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    if not x.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
        sys.exit(f"close_window.py: sending the close to window {sys.argv[1]} failed; check the id with xwininfo")
    x.XFlush(display)


main()
