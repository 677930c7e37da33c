#!/usr/bin/python3
"""(being written)"""
import sys
print("skipped: no cases yet")
sys.exit(77)
