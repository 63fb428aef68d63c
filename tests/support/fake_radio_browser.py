#!/usr/bin/env python3
"""A stand-in for a mirror of the radio-browser station directory on
127.0.0.1, for running the programs by hand, screenshots and tests that start
it as a process. It answers the XML interface from the recorded answers in
tests/data/radio-browser exactly as tests/support/FakeRadioBrowser does
in-process: /xml/servers, /xml/stations/topclick/N, /xml/tags,
/xml/countries, /xml/stations/bytag/TAG and /xml/stations/search by tag,
countrycode or name (an empty result where nothing is recorded), and the
click /json/url/UUID, which it prints as "click UUID".

    fake_radio_browser.py [--port N] [--port-file PATH] [--station ADDRESS]

Point "Directory/Server" at the printed address. Stops on SIGTERM or Ctrl-C."""

import argparse
import http.server
import os
import signal
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
EMPTY = '<?xml version="1.0" encoding="UTF-8"?><result></result>'


class Directory:
    def __init__(self, folder, base, station):
        self.folder = folder
        self.base = base
        self.station = station

    def recorded(self, name):
        path = os.path.join(self.folder, name + ".xml")
        if "/" in name or not os.path.isfile(path):
            return None
        with open(path, encoding="utf-8") as answer:
            text = answer.read()
        return text.replace("@SELF@", self.base).replace("@STATION@", self.station)

    def answer(self, target):
        parts = urllib.parse.urlsplit(target)
        path = parts.path
        query = urllib.parse.parse_qs(parts.query)
        if path == "/xml/servers":
            return self.recorded("servers")
        if path.startswith("/xml/stations/topclick"):
            return self.recorded("topclick")
        if path == "/xml/tags" or path.startswith("/xml/tags/"):
            return self.recorded("tags")
        if path == "/xml/countries" or path.startswith("/xml/countries/"):
            return self.recorded("countries")
        name = None
        if path.startswith("/xml/stations/bytag/"):
            name = "tag-" + urllib.parse.unquote(path[len("/xml/stations/bytag/"):]).lower()
        elif path == "/xml/stations/search":
            if query.get("tag", [""])[0]:
                name = "tag-" + query["tag"][0].lower()
            elif query.get("countrycode", [""])[0]:
                name = "country-" + query["countrycode"][0].lower()
            else:
                name = "search-" + query.get("name", [""])[0].lower()
        text = self.recorded(name) if name else None
        return text if text is not None else EMPTY


def handler_for(directory):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path.startswith("/json/url/"):
                uuid = self.path[len("/json/url/"):]
                print("click " + uuid, flush=True)
                self.reply(200, "application/json",
                           '{"ok":true,"message":"retrieved station url","stationuuid":"%s"}' % uuid)
            elif self.path.startswith("/xml/"):
                self.reply(200, "application/xml", directory.answer(self.path))
            else:
                self.reply(404, "text/plain", "no such thing")

        def reply(self, status, content_type, text):
            body = text.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--port-file", help="write the port here once listening")
    parser.add_argument("--station", default="http://127.0.0.1:9/none",
                        help='what "@STATION@" in the answers stands for')
    parser.add_argument("--answers", default=os.path.join(HERE, "..", "data", "radio-browser"))
    options = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), None)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    server.RequestHandlerClass = handler_for(Directory(options.answers, base, options.station))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if options.port_file:
        with open(options.port_file + ".part", "w") as port_file:
            port_file.write(str(server.server_address[1]))
        os.replace(options.port_file + ".part", options.port_file)
    print(base, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
