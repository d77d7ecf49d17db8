# -*- coding: utf-8 -*-
from __future__ import annotations


class ModuleDocFragment:
    # The options every module takes: how to reach dravoni-cli and its history.
    DOCUMENTATION = r"""
options:
  history_db:
    description: The history database to record in or read (made when missing), instead of the user's own.
    type: path
  resources:
    description: The folder of the settings file and history of a portable installation.
    type: path
  cli:
    description: The dravoni-cli program.
    type: path
    default: dravoni-cli
"""

    # The options of a run that overwrites: its standard, its read-back and its report.
    RUN = r"""
options:
  standard:
    description: The erasure standard, 0 to 7; without it the host's stored choice applies.
    type: int
  verify:
    description: Read the last pass back.
    type: bool
    default: true
  report:
    description: Write the run's signed report to this file on the host (.json, .pdf or .html) right after the run.
    type: path
"""
