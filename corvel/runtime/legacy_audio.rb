module ZIF
  class Runtime
    # The older sound interface (`outputs.sounds`, `queue_sound`, `queue_music`,
    # `stop_music`), turned into entries of `args.audio` after every tick, so the host's
    # audio sync sees one table only.
    module LegacyAudio
      SOUND = 0
      MUSIC = 1
      STOP = 2
      MUSIC_KEY = :ZIF_LEGACY_AUDIO_API_MUSIC
      # One-shot sounds take turns over a fixed set of keys: Symbols are never freed, so
      # a key per sound ever played would grow memory for as long as the game runs. No
      # more sources than this can sound at once anyway.
      SOUND_KEYS = (1..256).map { |n| :"ZIF_LEGACY_AUDIO_API_SOUND_#{n}" }.freeze

      def queue_sound(path)
        @sound_queue << [path, SOUND, 0]
      end

      def queue_music(path, repeat = true)
        return if @current_music == path

        @sound_queue << [path, MUSIC, repeat ? 1 : 0]
        @current_music = path
      end

      def stop_music
        @sound_queue << ["", STOP, 0]
        @current_music = nil
      end

      def migrate_legacy_sounds
        @args.passes.each do |pass|
          pass.sounds.each { |sound| queue_legacy_path(sound.path.to_s) }
          pass.sounds.clear
        end
        queued = @sound_queue
        @sound_queue = []
        queued.each { |path, kind, repeat| apply_legacy_sound(path, kind, repeat) }
      end

      private

      def queue_legacy_path(path)
        if path.end_with?(".wav")
          queue_sound(path)
        elsif path.end_with?(".ogg") || path.end_with?(".mp3")
          queue_music(path, true)
        end
      end

      def apply_legacy_sound(path, kind, repeat)
        case kind
        when SOUND then @args.audio[next_legacy_sound_key] = { input: path }
        when MUSIC then @args.audio[MUSIC_KEY] = { input: path, looping: repeat != 0 }
        when STOP then @args.audio.delete(MUSIC_KEY)
        end
      end

      # The next key after the last one used that no sound holds; when every key is
      # sounding, the oldest sound gives way.
      def next_legacy_sound_key
        SOUND_KEYS.size.times do
          @legacy_sound_index = @legacy_sound_index % SOUND_KEYS.size + 1
          key = SOUND_KEYS[@legacy_sound_index - 1]
          return key unless @args.audio.key?(key)
        end
        @legacy_sound_index = @legacy_sound_index % SOUND_KEYS.size + 1
        SOUND_KEYS[@legacy_sound_index - 1]
      end
    end
  end
end
