#!/usr/bin/env python3
"""Checks the streams zup finds in RIFF (WAVE, AVI) and MPEG system stream fixtures against
ffprobe -show_streams: for AVI the stream types, frame size and audio format in stream order
and the number of data chunks of each stream; for WAVE the format code, channels, sampling rate,
bits per sample and the size of the sample data (no bytes left over); for MPEG the set of stream
ids that carry packets and that the stream reads to its end without an error. Exit 0 when the
facts agree, 77 when ffprobe is not installed."""
import json
import os
import re
import sys

import peer_tools as pt

WAVE = ['wave-u8.wav', 'wave-s16-stereo.wav', 'wave-ulaw.wav', 'wave-alaw.wav', 'wave-pipe.wav']
AVI = ['avi-small.avi', 'avi-pipe.avi']
MPEG = ['mpeg1-system.mpg']


def zup(zup_path, path):
    return pt.run([zup_path, '-h', path], encoding='latin-1')


def ffprobe(path):
    out = pt.run(['ffprobe', '-v', 'error', '-count_packets', '-show_streams', '-of', 'json', path], encoding=None)
    return json.loads(out or b'{}').get('streams', [])


def wave_facts_zup(text):
    f = {}
    m = re.search(r'Format    : ([0-9A-F]{4}) ', text)
    f['format'] = int(m.group(1), 16) if m else None
    m = re.search(r'Channels  : ([0-9A-F]{4})', text)
    f['channels'] = int(m.group(1), 16) if m else None
    m = re.search(r'Sampling  : (\d+) samples/sec', text)
    f['rate'] = int(m.group(1)) if m else None
    m = re.search(r'Bits/Sampl: (\d+) bits/sample', text)
    f['bits'] = int(m.group(1)) if m else None
    # The bytes of the data chunk's hex dump, and whether anything was left behind the walk.
    m = re.search(r'^[0-9A-F]{8} data  [0-9A-F]{8} Unknown LIST chunk type\n((?:[0-9A-F]{4,}: .*\n)*)', text, re.M)
    f['data_bytes'] = sum(len(re.findall(r'(?<= )[0-9A-F]{2}(?= )', row.split(' "')[0] + ' '))
                          for row in m.group(1).splitlines()) if m else None
    f['garbage'] = 'GARBAGE AT THE END' in text
    return f


def wave_facts_peer(streams):
    s = streams[0]
    tags = {'pcm_u8': 1, 'pcm_s16le': 1, 'pcm_mulaw': 7, 'pcm_alaw': 6}
    block = s['channels'] * max(s['bits_per_sample'], 8) // 8
    return {'format': tags.get(s['codec_name']), 'channels': s['channels'], 'rate': int(s['sample_rate']),
            'bits': s['bits_per_sample'] if s['codec_name'].startswith('pcm_s') or s['codec_name'] == 'pcm_u8'
            else None, 'data_bytes': int(s['duration_ts']) * block, 'garbage': False}


def avi_facts_zup(text):
    kinds = re.findall(r'  Type               : (\w{4})', text)
    widths = re.findall(r'  Width        : (\d+)', text)
    rates = re.findall(r' nSamplesPerSec : (\d+)', text)
    chans = re.findall(r' nChannels      : (\d+)', text)
    chunks = re.findall(r'^ *[0-9A-F]{8} (\d\d)(?:dc|db|wb)  ', text, re.M)
    return {'types': ['video' if k == 'vids' else 'audio' if k == 'auds' else k for k in kinds],
            'widths': [int(w) for w in widths], 'rates': [int(r) for r in rates], 'channels': [int(c) for c in chans],
            'packets': [chunks.count('%02d' % i) for i in range(len(kinds))]}


def avi_facts_peer(streams):
    return {'types': [s['codec_type'] for s in streams],
            'widths': [s['width'] for s in streams if s['codec_type'] == 'video'],
            'rates': [int(s['sample_rate']) for s in streams if s['codec_type'] == 'audio'],
            'channels': [s['channels'] for s in streams if s['codec_type'] == 'audio'],
            'packets': [int(s['nb_read_packets']) for s in streams]}


def mpeg_ids_zup(text):
    ids = set()
    for name in re.findall(r'PACKET Length: 0x[0-9A-F]{4} name: (\w+)', text):
        m = re.match(r'(audio|video)_stream_(\d+)$', name)
        if m:
            ids.add((0xC0 if m.group(1) == 'audio' else 0xE0) + int(m.group(2)))
    return ids


def main():
    a = pt.arguments()
    pt.require('ffprobe')
    fx = os.path.join(a.fixtures, 'media')
    failures = 0
    checked = 0

    def compare(name, mine, theirs):
        nonlocal failures, checked
        checked += 1
        if mine != theirs:
            failures += 1
            print('%s: facts differ\n  zup:     %s\n  ffprobe: %s' % (name, mine, theirs))

    for name in WAVE:
        path = os.path.join(fx, name)
        mine = wave_facts_zup(zup(a.zup, path))
        theirs = wave_facts_peer(ffprobe(path))
        if theirs['bits'] is None:
            mine['bits'] = None
        compare(name, mine, theirs)
    for name in AVI:
        path = os.path.join(fx, name)
        compare(name, avi_facts_zup(zup(a.zup, path)), avi_facts_peer(ffprobe(path)))
    for name in MPEG:
        path = os.path.join(fx, name)
        compare(name, mpeg_ids_zup(zup(a.zup, path)), {int(s['id'], 16) & 0xFF for s in ffprobe(path)})
        # ffmpeg writes no end code: the stream still ends normally after its last pack.
        done = pt.capture([a.zup, '-h', path]).returncode
        peer = pt.capture(['ffprobe', '-v', 'error', path])
        compare(name + ' (ends normally)', done == 0, peer.returncode == 0 and not peer.stderr)
    return pt.finish(failures, '%d files, %d differ' % (checked, failures))


if __name__ == '__main__':
    sys.exit(main())
