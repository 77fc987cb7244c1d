"""Loopback servers, proxies and a throwaway certificate authority for the process tests."""
