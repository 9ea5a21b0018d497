#!/usr/bin/python3
"""Makes the Debian package's changelog and the AppStream <releases> from CHANGELOG.md.

CHANGELOG.md is the one place where changes are written down; the build runs this script
whenever it changes, and a file that does not follow its layout fails the build with the line
that is wrong. The package lists released versions only, unless the build's version is newer
than the newest release: then "Unreleased" is that version's entry, not yet released.
"""

import argparse
import datetime
import gzip
import html
import os
import re
import sys
import textwrap

SECTIONS = ("Added", "Changed", "Deprecated", "Removed", "Fixed", "Security")
VERSION_HEADING = re.compile(r"## \[(\d+)\.(\d+)\.(\d+)\] - (\d{4}-\d{2}-\d{2})$")
LINK_DEFINITION = re.compile(r"\[[^\]]+\]: \S+$")


class ChangelogError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


class Release:
    def __init__(self, version, date, line):
        self.version = version  # a tuple of three numbers, or None for Unreleased
        self.date = date  # a datetime.date, or None for Unreleased
        self.line = line
        self.sections = {}  # section name -> list of notes, in the file's order

    def name(self):
        return ".".join(str(n) for n in self.version)

    def notes(self):
        return [note for section in SECTIONS for note in self.sections.get(section, [])]


def parse(lines):
    """Reads the Keep a Changelog layout: a title, a preamble, then versions, newest first."""
    if not lines or lines[0].rstrip() != "# Changelog":
        raise ChangelogError(1, 'the first line must be "# Changelog"')
    releases = []
    section = None  # the list the next note goes into
    note_indent = False  # a line indented by two spaces continues the last note
    for number, raw in enumerate(lines[1:], start=2):
        line = raw.rstrip()
        if line.startswith("## "):
            releases.append(_release(line, number, releases))
            section, note_indent = None, False
        elif not releases or not line:
            continue  # the preamble, and blank lines
        elif line.startswith("### "):
            name = line[4:]
            if name not in SECTIONS:
                raise ChangelogError(number, f'unknown section "{name}" (one of {", ".join(SECTIONS)})')
            if name in releases[-1].sections:
                raise ChangelogError(number, f'a second "{name}" section in the same version')
            section = releases[-1].sections.setdefault(name, [])
            note_indent = False
        elif line.startswith("- "):
            if section is None:
                raise ChangelogError(number, 'a note outside a section ("### Added", "### Fixed", ...)')
            section.append(line[2:].strip())
            note_indent = True
        elif line.startswith("  ") and note_indent:
            section[-1] += " " + line.strip()
        elif LINK_DEFINITION.match(line):
            note_indent = False
        else:
            raise ChangelogError(number, f'not a heading, a note ("- ...") or its continuation: "{line}"')
    # Unreleased may wait with empty sections; a release says what it brought.
    for release in (r for r in releases if r.version):
        if not release.notes():
            raise ChangelogError(release.line, f"version {release.name()} has no notes")
        for name, notes in release.sections.items():
            if not notes:
                raise ChangelogError(release.line, f'the "{name}" section of version {release.name()} is empty')
    if not any(r.version for r in releases):
        raise ChangelogError(len(lines), "no released version")
    return releases


def _release(line, number, releases):
    if line == "## [Unreleased]":
        if releases:
            raise ChangelogError(number, '"Unreleased" must be the first version')
        return Release(None, None, number)
    match = VERSION_HEADING.match(line)
    if not match:
        raise ChangelogError(
            number, f'a version heading must read "## [Unreleased]" or "## [1.2.3] - YYYY-MM-DD": "{line}"')
    version = tuple(int(n) for n in match.group(1, 2, 3))
    try:
        date = datetime.date.fromisoformat(match.group(4))
    except ValueError:
        raise ChangelogError(number, f"not a date: {match.group(4)}") from None
    release = Release(version, date, number)
    before = [r for r in releases if r.version]
    if before and version >= before[-1].version:
        raise ChangelogError(number, f"version {release.name()} is not older than {before[-1].name()} above it")
    if before and date > before[-1].date:
        raise ChangelogError(number, f"version {release.name()} is dated after {before[-1].name()} above it")
    return release


def packaged(releases, version):
    """The entries the package lists for a build of `version`, newest first."""
    released = [r for r in releases if r.version]
    newest = released[0]
    built = ".".join(map(str, version))
    if version == newest.version:
        return released
    if version > newest.version:
        unreleased = releases[0] if releases[0].version is None else None
        if unreleased is None or not unreleased.notes():
            raise ChangelogError((unreleased or newest).line,
                                 f"the build's version {built} is newer than {newest.name()}, "
                                 'but there are no notes under "## [Unreleased]"')
        unreleased.version = version
        return [unreleased] + released
    raise ChangelogError(newest.line, f"the build's version {built} is not the newest release, {newest.name()}")


def plain(note):
    """A note's Markdown as plain text: links by their text, no code or emphasis marks."""
    note = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", note)
    note = re.sub(r"`([^`]*)`", r"\1", note)
    return re.sub(r"(\*\*|__|\*)(\S.*?)\1", r"\2", note)


def markup(note):
    """A note's Markdown as AppStream's description markup: <code> and <em>, links by their text."""
    parts = re.split(r"(`[^`]*`)", note)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("<code>" + html.escape(part[1:-1], quote=False) + "</code>")
        else:
            text = html.escape(re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", part), quote=False)
            out.append(re.sub(r"(\*\*|__|\*)(\S.*?)\1", r"<em>\2</em>", text))
    return "".join(out)


def debian_changelog(entries, package, maintainer, today):
    out = []
    for entry in entries:
        released = entry.date is not None
        out.append(f"{package} ({entry.name()}) {'stable' if released else 'UNRELEASED'}; urgency=medium\n\n")
        for note in entry.notes():
            out.append(textwrap.fill(plain(note), width=78, initial_indent="  * ", subsequent_indent="    ",
                                     break_long_words=False, break_on_hyphens=False) + "\n")
        day = entry.date or today
        stamp = datetime.datetime(day.year, day.month, day.day, 12, tzinfo=datetime.timezone.utc)
        out.append(f"\n -- {maintainer}  {stamp.strftime('%a, %d %b %Y %H:%M:%S %z')}\n\n")
    return "".join(out).rstrip("\n") + "\n"


def appstream_releases(entries, indent, today):
    step = "  "
    out = [f"{indent}<releases>"]
    for entry in entries:
        day = entry.date or today
        kind = "" if entry.date else ' type="development"'
        out.append(f'{indent}{step}<release version="{entry.name()}" date="{day.isoformat()}"{kind}>')
        out.append(f"{indent}{step * 2}<description>")
        for section in SECTIONS:
            notes = entry.sections.get(section)
            if not notes:
                continue
            out.append(f"{indent}{step * 3}<p>{section}:</p>")
            out.append(f"{indent}{step * 3}<ul>")
            out.extend(f"{indent}{step * 4}<li>{markup(note)}</li>" for note in notes)
            out.append(f"{indent}{step * 3}</ul>")
        out.append(f"{indent}{step * 2}</description>")
        out.append(f"{indent}{step}</release>")
    out.append(f"{indent}</releases>")
    return "\n".join(out)


def fill_metainfo(path, template, releases_for_indent):
    """The metainfo template with its one <releases> element replaced; everything else as written."""
    pattern = re.compile(r"^([ \t]*)<releases\s*/>[ \t]*$|^([ \t]*)<releases>.*?</releases>[ \t]*$", re.M | re.S)
    matches = list(pattern.finditer(template))
    if len(matches) != 1:
        raise ValueError(f"{path}: needs exactly one <releases> element on lines of its own")
    match = matches[0]
    indent = match.group(1) if match.group(1) is not None else match.group(2)
    return template[: match.start()] + releases_for_indent(indent) + template[match.end():]


def publish(path, data):
    """Writes next to `path` and renames, so a failed run never leaves a half-written file."""
    partial = path + ".partial"
    with open(partial, "wb") as file:
        file.write(data)
    os.replace(partial, path)


def gzipped(text):
    # Best compression and no name or time stamp in the header, as gzip -9n writes it.
    return gzip.compress(text.encode("utf-8"), compresslevel=9, mtime=0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("changelog", help="CHANGELOG.md")
    parser.add_argument("--version", required=True, help="the version being built, e.g. 1.8.0")
    parser.add_argument("--package", required=True)
    parser.add_argument("--maintainer", required=True, help='"Name <address>"')
    parser.add_argument("--debian", required=True, help="the Debian changelog to write, gzipped")
    parser.add_argument("--metainfo-template", required=True)
    parser.add_argument("--metainfo", required=True, help="the metainfo to write")
    args = parser.parse_args()

    name = os.path.basename(args.changelog)
    if not re.fullmatch(r"\d+\.\d+\.\d+", args.version):
        sys.exit(f"{name}: the build's version {args.version} is not of the form 1.2.3")
    # An unreleased entry carries the day it was built on (or SOURCE_DATE_EPOCH, for reproducible builds).
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    today = (datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch
             else datetime.datetime.now(datetime.timezone.utc)).date()
    try:
        with open(args.changelog, encoding="utf-8") as file:
            lines = file.read().splitlines()
        entries = packaged(parse(lines), tuple(int(n) for n in args.version.split(".")))
        with open(args.metainfo_template, encoding="utf-8") as file:
            template = file.read()
        metainfo = fill_metainfo(args.metainfo_template, template,
                                 lambda indent: appstream_releases(entries, indent, today))
    except ChangelogError as error:
        sys.exit(f"{args.changelog}:{error.line}: {error}")
    except (OSError, UnicodeDecodeError, ValueError) as error:
        sys.exit(str(error))
    publish(args.debian, gzipped(debian_changelog(entries, args.package, args.maintainer, today)))
    publish(args.metainfo, metainfo.encode("utf-8"))


if __name__ == "__main__":
    main()
