# -*- coding: utf-8 -*-
"""What every module of the collection shares: running dravoni-cli --json and reading what it printed.

dravoni-cli writes one JSON object a line on standard output under --json (progress, one line per item, and
one result object last; each with "schema": 1) and its texts for a person on standard error. The result
object says how the command ended ("outcome"), the exit status ("exit") and, when it did not do what was
asked, why ("reason", in the program's words).
"""

from __future__ import annotations

import json

SCHEMA = 1


class OutputError(Exception):
    """What dravoni-cli printed is not what schema 1 promises."""


def _no_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise OutputError("a key appears twice in one object: %s" % key)
        seen[key] = value
    return seen


def _no_constant(name):
    raise OutputError("not JSON: %s" % name)


def parse_lines(stdout):
    """Every line of stdout as a JSON object, strictly: duplicate keys, NaN and Infinity are refused."""
    events = []
    for number, line in enumerate(stdout.splitlines(), 1):
        if not line.strip():
            continue
        try:
            value = json.loads(line, object_pairs_hook=_no_duplicates, parse_constant=_no_constant)
        except ValueError as error:
            raise OutputError("line %d is not JSON: %s" % (number, error)) from error
        if not isinstance(value, dict) or value.get("schema") != SCHEMA:
            raise OutputError("line %d is not a schema %d object" % (number, SCHEMA))
        events.append(value)
    if not events or events[-1].get("event") != "result":
        raise OutputError("dravoni-cli ended without a result object")
    return events


def common_argument_spec():
    return dict(
        cli=dict(type="path", default="dravoni-cli"),
        resources=dict(type="path"),
        history_db=dict(type="path"),
    )


def run_argument_spec():
    """The options of a run that overwrites (doc fragment dravoni.erasure.common.run)."""
    return dict(standard=dict(type="int", choices=list(range(8))),
                verify=dict(type="bool", default=True),
                report=dict(type="path"))


def run_arguments(module, confirmed=False):
    """A run's own options: the standard and the read-back where the module has them; in check mode
    --dry-run, so nothing is written; otherwise the report to write, and --yes when the task confirmed."""
    p = module.params
    arguments = []
    if p.get("standard") is not None:
        arguments += ["--standard", str(p["standard"])]
    if p.get("verify") is False:
        arguments.append("--no-verify")
    if module.check_mode:
        return arguments + ["--dry-run"]
    if p.get("report"):
        arguments += ["--report", p["report"]]
    # Without it a command that destroys more than it names refuses, before anything is written, and says why.
    if confirmed:
        arguments.append("--yes")
    return arguments


def run(module, command, arguments, takes_resources=True, takes_history_db=True):
    """Runs dravoni-cli COMMAND ARGUMENTS --json and returns (result object, every line, stderr).

    The arguments are handed over as a list, never through a shell. Fails the module when the output
    cannot be read; a command that ran and said how it ended is for the caller to judge.
    """
    params = module.params
    # The common options before the command's own: after a "--" every word is a path.
    argv = [params["cli"]] + list(command) + ["--json"]
    if takes_resources and params.get("resources"):
        argv += ["--resources", params["resources"]]
    if takes_history_db and params.get("history_db"):
        argv += ["--history-db", params["history_db"]]
    argv += list(arguments)
    rc, stdout, stderr = module.run_command(argv, encoding="utf-8", errors="strict")
    try:
        events = parse_lines(stdout)
    except OutputError as error:
        module.fail_json(msg="dravoni-cli %s: %s" % (" ".join(command), error), rc=rc, stdout=stdout,
                         stderr=stderr, cmd=argv)
    result = events[-1]
    if result.get("exit") != rc:
        module.fail_json(msg="dravoni-cli exited %d but its result says %s" % (rc, result.get("exit")),
                         rc=rc, result=result, stderr=stderr, cmd=argv)
    return result, events, stderr


def reason_of(result, stderr):
    """The program's own words for why a command did not do what was asked."""
    reason = result.get("reason")
    if reason:
        return reason
    lines = [line for line in stderr.splitlines() if line.strip()]
    return lines[-1] if lines else "dravoni-cli ended with %s" % result.get("outcome")


def not_erased(result):
    """The items of a run that were not erased."""
    return [item for item in result.get("items", []) if not item.get("erased")]


def finish_run(module, result, stderr, fact, check_mode_outcome_ok=("done",)):
    """Ends a module that ran a destructive command: its result as a fact, failed unless it was done."""
    items = result.get("items", [])
    changed = not module.check_mode and any(item.get("erased") for item in items)
    facts = {fact: result}
    # "entries", not "items": a template reads result.items as the method of a dict.
    values = dict(changed=changed, key=result.get("key"), outcome=result.get("outcome"), entries=items,
                  caveats=result.get("caveats", []), report=result.get("report"), ansible_facts=facts)
    if result.get("outcome") not in check_mode_outcome_ok:
        module.fail_json(msg=reason_of(result, stderr), rc=result.get("exit"), not_erased=not_erased(result),
                         **values)
    module.exit_json(**values)
