"""Decodes a scene as the engine writes it (renderer.scene_dump) into plain Python values.

read_scene(data) -> {"frame_time", "version", "commands": [...]}. Each top-level command is
a dict with "command" and its fields; the passes command holds "passes", each pass a dict
with its header fields and "records", each record a dict with "kind" and its fields.
Floats are single precision as written. A scene that ends inside a value raises
SceneFormatError; a top-level tag the renderer would stop at is kept as {"command":
"stop", "tag": n} and ends the decoding, as it ends drawing."""

import struct

F, I, B = "f", "i", "buffer"  # field kinds: float, int, buffer (text or None)

RECORDS = {
    1: ("solid", [("x", F), ("y", F), ("z", F), ("w", F), ("h", F), ("r", I), ("g", I), ("b", I), ("a", I),
                  ("blendmode_enum", I), ("anchor_x", F), ("anchor_y", F)]),
    2: ("sprite", [("path", B), ("x", F), ("y", F), ("z", F), ("w", F), ("h", F), ("angle_x", F), ("angle_y", F),
                   ("angle", F), ("r", I), ("g", I), ("b", I), ("a", I), ("tile_x", F), ("tile_y", F), ("tile_w", F),
                   ("tile_h", F), ("source_x", F), ("source_y", F), ("source_w", F), ("source_h", F),
                   ("flip_horizontally", I), ("flip_vertically", I), ("angle_anchor_x", F), ("angle_anchor_y", F),
                   ("blendmode_enum", I), ("texture_scale", I), ("anchor_x", F), ("anchor_y", F)]),
    3: ("label", [("x", F), ("y", F), ("z", F), ("text", B), ("font", B), ("size_enum", F), ("alignment_enum", I),
                  ("r", I), ("g", I), ("b", I), ("a", I), ("vertical_alignment_enum", I), ("blendmode_enum", I),
                  ("size_px", F), ("anchor_x_present", I), ("anchor_x", F), ("anchor_y_present", I), ("anchor_y", F)]),
    4: ("line", [("x", F), ("y", F), ("z", F), ("x2", F), ("y2", F), ("r", I), ("g", I), ("b", I), ("a", I),
                 ("blendmode_enum", I)]),
    5: ("border", [("x", F), ("y", F), ("z", F), ("w", F), ("h", F), ("r", I), ("g", I), ("b", I), ("a", I),
                   ("blendmode_enum", I), ("anchor_x", F), ("anchor_y", F)]),
}

COMMANDS = {
    6: ("screenshot", [("path", B), ("x", F), ("y", F), ("w", F), ("h", F), ("tolerance", I), ("r", I), ("g", I),
                       ("b", I), ("a", I)]),
    7: ("set_grid", [("origin_x", F), ("origin_y", F), ("y_direction", I)]),
    10: ("unload_sprite", [("path", B)]),
    11: ("show_cursor", [("show", I)]),
    12: ("fullscreen", [("enable", I)]),
    13: ("window_scale", [("scale", F)]),
    14: ("pixel_array", [("name", B), ("width", I), ("height", I), ("pixels", "bytes")]),
    15: ("open_url", [("url", B)]),
    16: ("set_cursor", [("path", B), ("hot_x", I), ("hot_y", I)]),
    17: ("system_cursor", [("name", B)]),
    19: ("mouse_grab", [("mode", I)]),
}


class SceneFormatError(Exception):
    pass


class _Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def at_end(self):
        return self.pos >= len(self.data)

    def _take(self, n):
        if self.pos + n > len(self.data):
            raise SceneFormatError(f"scene ends inside a value at offset {self.pos}")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def int(self):
        return struct.unpack("<i", self._take(4))[0]

    def float(self):
        return struct.unpack("<f", self._take(4))[0]

    def raw_buffer(self):
        n = self.int()
        if n == -1:
            return None
        if n < 0:
            raise SceneFormatError(f"negative buffer length {n} at offset {self.pos - 4}")
        content = self._take(n)
        if self._take(1) != b"\0":
            raise SceneFormatError(f"buffer without its zero byte at offset {self.pos - 1}")
        self.pos = (self.pos + 3) & ~3
        return content

    def buffer(self):
        content = self.raw_buffer()
        return None if content is None else content.decode("utf-8", errors="replace")

    def fields(self, layout):
        values = {}
        for name, kind in layout:
            if kind == F:
                values[name] = self.float()
            elif kind == I:
                values[name] = self.int()
            elif kind == B:
                values[name] = self.buffer()
            else:
                values[name] = self.raw_buffer()
        return values


def _read_pass(reader):
    header = {"background": [reader.int() for _ in range(4)], "target": reader.buffer(), "width": reader.int(),
              "height": reader.int(), "transient": reader.int(), "clear_before_render": reader.int()}
    records = []
    while True:
        if reader.at_end():
            raise SceneFormatError("scene ends inside a pass")
        tag = reader.int()
        if tag == 9:
            break
        if tag in RECORDS:
            kind, layout = RECORDS[tag]
            records.append({"kind": kind, **reader.fields(layout)})
        else:
            records.append({"kind": "skipped", "tag": tag})  # the renderer skips one int and reads on
    header["records"] = records
    return header


def read_scene(data):
    reader = _Reader(data)
    scene = {"frame_time": reader.int(), "version": reader.int(), "commands": []}
    while not reader.at_end():
        tag = reader.int()
        if tag == 0:
            continue
        if tag == 8:
            count = reader.int()
            take_screenshot = reader.int()
            passes = [_read_pass(reader) for _ in range(count)]
            scene["commands"].append({"command": "passes", "take_screenshot": take_screenshot, "passes": passes})
        elif tag in COMMANDS:
            name, layout = COMMANDS[tag]
            scene["commands"].append({"command": name, **reader.fields(layout)})
        else:
            scene["commands"].append({"command": "stop", "tag": tag})
            break
    return scene


def read_scene_file(path):
    with open(path, "rb") as f:
        return read_scene(f.read())


def passes_by_target(scene):
    """{target name (None for the screen): pass} of the scene's passes commands."""
    result = {}
    for command in scene["commands"]:
        if command["command"] == "passes":
            for render_pass in command["passes"]:
                result[render_pass["target"]] = render_pass
    return result
