#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import annotations

DOCUMENTATION = r"""
module: dravoni_report
short_description: Export the erasure report of a recorded Dravoni run
description:
  - Runs C(dravoni-cli history export KEY DEST --json) on the managed host: the report of the run recorded
    under I(key) (what was erased, the standard and its passes, the read-back, the device, start and end,
    host and user) is written to I(dest), as JSON or an HTML page by its extension. Fetch it to the
    controller with M(ansible.builtin.fetch).
  - In check mode nothing is written; the task checks that the run is recorded.
options:
  key:
    description: The run's history key ("yyyy-MM-dd HH-mm-ss"), as the erase, wipe and purge modules return it.
    type: str
    required: true
  dest:
    description: The file to write on the host; .json or .html says the format.
    type: path
    required: true
  history_db:
    description: The history database the run was recorded in.
    type: path
  resources:
    description: The folder of the settings file and history of a portable installation.
    type: path
  cli:
    description: The dravoni-cli program.
    type: path
    default: dravoni-cli
"""

EXAMPLES = r"""
- name: Export the wipe's report
  dravoni.erasure.dravoni_report:
    key: "{{ wiped.key }}"
    dest: /var/tmp/dravoni/{{ inventory_hostname }}.json
"""

RETURN = r"""
dest:
  description: The file written.
  returned: success
  type: str
format:
  description: json or html.
  returned: success
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravoni.erasure.plugins.module_utils import dravoni_cli


def main():
    spec = dravoni_cli.common_argument_spec()
    spec.update(key=dict(type="str", required=True, no_log=False), dest=dict(type="path", required=True))
    module = AnsibleModule(argument_spec=spec, supports_check_mode=True)
    p = module.params
    if module.check_mode:
        result, _, stderr = dravoni_cli.run(module, ["history"], [])
        if result.get("outcome") != "done":
            module.fail_json(msg=dravoni_cli.reason_of(result, stderr))
        if not any(run.get("key") == p["key"] for run in result.get("runs", [])):
            module.fail_json(msg="no run recorded at '%s'" % p["key"])
        module.exit_json(changed=False, dest=p["dest"])
    result, _, stderr = dravoni_cli.run(module, ["history"], ["export", p["key"], p["dest"]])
    if result.get("outcome") != "done":
        module.fail_json(msg=dravoni_cli.reason_of(result, stderr), rc=result.get("exit"), result=result)
    module.exit_json(changed=True, dest=result.get("file"), format=result.get("format"),
                     ansible_facts={"dravoni_report": result})


if __name__ == "__main__":
    main()
